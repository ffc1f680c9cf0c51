#pragma once
// What the bridge publishes of a read: the state payload (the reading with
// its address's freshness and counters, as `device --poll --json` prints
// it) and whether the device counts as online, both from the poll service's
// read and figures alone.

#include <chrono>
#include <optional>
#include <string>

namespace zelvo {
class TFreshnessJudge;
struct TPollRead;
}  // namespace zelvo

namespace zelvo::mqtt {

// The state payload of a good read of the image.
std::string ReadingPayload(const TPollRead& Read);

// Whether the device's readings are available: online while they are live;
// offline when they are stale (a hung measuring unit behind a working
// interface), the link is lost or nobody reads the device. Nothing new
// while one or two reads failed, or before a device ever answered and its
// link is lost: a single timeout is no outage.
std::optional<bool> DeviceAvailable(const TFreshnessJudge& Judge, std::chrono::steady_clock::time_point Now);

}  // namespace zelvo::mqtt
