/*
 * Turns a poll read into its JSON state text, and maps the freshness judge's state to online,
 * offline or no change.
 */
#include "mqtt/reading_payload.h"

#include "recording/poll_report.h"
#include "session/poll_read.h"

namespace zelvo::mqtt {

std::string ReadingPayload(const TPollRead& Read)
{
    return PollReadJson(Read).dump();
}

std::optional<bool> DeviceAvailable(const TFreshnessJudge& Judge, std::chrono::steady_clock::time_point Now)
{
    switch (Judge.State(Now)) {
    case fsLive:
        return true;
    case fsStale:
    case fsNoLink:
    case fsNotPolling:
        return false;
    // Any other state gives nullopt, and the caller then sends no availability change.
    default:
        return std::nullopt;
    }
}

}  // namespace zelvo::mqtt
