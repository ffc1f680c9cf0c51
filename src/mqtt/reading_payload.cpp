#include "mqtt/reading_payload.h"

#include "recording/poll_report.h"
#include "session/poll_read.h"

namespace zelvo::mqtt {

std::string ReadingPayload(const TPollRead& Read)
{
    return PollReadJson(Read).dump();
}

bool DeviceOnline(const TFreshnessJudge& Judge)
{
    return Judge.HasGoodRead() && Judge.Link() != lhLost;
}

}  // namespace zelvo::mqtt
