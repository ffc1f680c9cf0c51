/*
 * Implements the read-ending rule from counters and two time points. Arrived records progress,
 * while Finished and WaitLimit both rest on TotalApplies, so a poll loop can take WaitLimit as its
 * next timeout and Finished as its test to stop.
 */
#include "modbus/read_timing.h"

#include <algorithm>

namespace rezidiz {

TReadTiming::TReadTiming(TClock::time_point Start, std::chrono::milliseconds Interval,
                         std::chrono::milliseconds Total, int32_t Capacity)
    : FStart(Start), FLastArrival(Start), FInterval(Interval), FTotal(Total),
      FCapacity(std::max<int32_t>(Capacity, 0))
{
}

void TReadTiming::Arrived(TClock::time_point At, int32_t Count)
{
    if (Count <= 0)
        return;
    // Received is clamped at Capacity, so Room never goes negative: capacity 8, 6 received, 5 more
    // arrive, and Received becomes 8.
    FReceived = std::min(FCapacity, FReceived + Count);
    FLastArrival = At;
}

bool TReadTiming::Finished(TClock::time_point Now) const
{
    if (FReceived >= FCapacity || FComplete)
        return true;
    if (TotalApplies() && Now - FStart >= FTotal)
        return true;
    // The silence must be longer than the interval, not merely as long.
    return FReceived > 0 && Now - FLastArrival > FInterval;
}

std::optional<TReadTiming::TClock::duration> TReadTiming::WaitLimit(TClock::time_point Now) const
{
    if (Finished(Now))
        return TClock::duration::zero();
    std::optional<TClock::time_point> deadline;
    if (TotalApplies())
        deadline = FStart + FTotal;
    if (FReceived > 0) {
        const auto silenceEnds = FLastArrival + FInterval;
        // The earlier deadline wins. With a start at 0, Total 1000, Interval 50 and the last byte
        // at 300, the deadline is min(1000, 350) = 350.
        deadline = deadline ? std::min(*deadline, silenceEnds) : silenceEnds;
    }
    if (!deadline)
        return std::nullopt;
    // A deadline already past gives zero rather than a negative wait.
    return std::max(*deadline - Now, TClock::duration::zero());
}

}  // namespace rezidiz
