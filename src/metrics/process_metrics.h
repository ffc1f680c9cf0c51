#pragma once
// TProcessMetrics: the process's own figures under the names every
// Prometheus client library uses (process_cpu_seconds_total,
// process_resident_memory_bytes, ...), read from /proc at each scrape.

#include "metrics/metrics_registry.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zelvo::metrics {

// What /proc/PID/stat says, in its own units.
struct TProcessStat {
    uint64_t UserTicks = 0;
    uint64_t SystemTicks = 0;
    uint64_t StartTicks = 0;  // after boot
    uint64_t VirtualBytes = 0;
    uint64_t ResidentPages = 0;
};

// The fields of a /proc/PID/stat line; nothing when it is not one. The
// program's name may hold blanks and parentheses: the fields start after
// the last ')'.
std::optional<TProcessStat> ParseProcessStat(std::string_view Line);
// The boot time (Unix seconds) from /proc/stat's "btime" line.
std::optional<uint64_t> ParseBootTime(std::string_view ProcStat);

class TProcessMetrics : public TMetricsCollector {
public:
    void Collect(TMetricSet& Into) const override;
};

}  // namespace zelvo::metrics
