#pragma once
// The metric families of a line and its devices, built from a snapshot at
// the moment of a scrape. Everything a device reports (sensor values, their
// status, temperature and signal; flow, relays and timers) is exported only
// while the device's data are live: once they are stale, unconfirmed or the
// link is lost, those series are left out of the scrape, so that a
// dashboard shows a gap and no flat line. Freshness, link state, data age,
// the time of the last good read and the counters stay, and say why.

#include "common/host_time.h"
#include "metrics/line_snapshot.h"
#include "metrics/metric_set.h"

#include <string_view>

namespace zelvo::metrics {

void CollectLine(const TLineSnapshot& Line, const THostTime& Now, TMetricSet& Into);

// The state-set name of a sensor's status flag: "ok", "warmup", "unknown",
// "linearization_error", "thermocouple_break", "comparison_point_defective",
// "unknown_error".
std::string_view SensorStatusName(uint8_t Flag);

}  // namespace zelvo::metrics
