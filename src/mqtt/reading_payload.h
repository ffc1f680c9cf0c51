#pragma once
// What the bridge publishes of a read: the state payload (the reading with
// its address's freshness and counters, as `device --poll --json` prints
// it) and whether the device counts as online, both from the poll service's
// read and figures alone.

#include <string>

namespace zelvo {
class TFreshnessJudge;
struct TPollRead;
}  // namespace zelvo

namespace zelvo::mqtt {

// The state payload of a good read of the image.
std::string ReadingPayload(const TPollRead& Read);

// Online once it has answered, until its link is lost.
bool DeviceOnline(const TFreshnessJudge& Judge);

}  // namespace zelvo::mqtt
