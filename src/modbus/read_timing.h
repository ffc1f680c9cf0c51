#pragma once
// TReadTiming: when a read on the serial line ends. It is fed the arrival of
// bytes and asked, at any moment, whether the read is over and how long it may
// still wait; it never looks at a clock itself, so the rule is testable
// without sleeping.
//
// A read ends at whichever comes first:
// - Capacity bytes have arrived;
// - at least one byte has arrived and the line has then been silent for
//   longer than Interval (an Interval of 0 ends the read at the first pause);
// - Total has passed since the read began (a Total of 0 sets no such limit),
//   or, when the total limit is only for an idle line, before any byte came;
// - the caller has found the bytes to be a whole frame (FrameComplete).

#include <chrono>
#include <cstdint>
#include <optional>

namespace rezidiz {

class TReadTiming {
public:
    using TClock = std::chrono::steady_clock;

    TReadTiming(TClock::time_point Start, std::chrono::milliseconds Interval,
                std::chrono::milliseconds Total, int32_t Capacity);

    // Count bytes were taken from the line at At.
    void Arrived(TClock::time_point At, int32_t Count);

    // Once a byte has come, only silence, capacity or a whole frame end the
    // read: a frame that straddles the total limit is not cut apart.
    void LimitTotalToIdle() { FTotalWhileIdleOnly = true; }
    // The gap that ends the read from now on.
    void SetInterval(std::chrono::milliseconds Interval) { FInterval = Interval; }
    // The bytes so far are one whole frame: the read is over.
    void FrameComplete() { FComplete = true; }

    bool Finished(TClock::time_point Now) const;
    // How long a wait starting at Now may last before the read ends by time;
    // empty when nothing but data (or a cancel) can end it.
    std::optional<TClock::duration> WaitLimit(TClock::time_point Now) const;

    int32_t Received() const { return FReceived; }
    // Room left in the caller's buffer.
    int32_t Room() const { return FCapacity - FReceived; }

private:
    TClock::time_point FStart;
    TClock::time_point FLastArrival;
    std::chrono::milliseconds FInterval;
    std::chrono::milliseconds FTotal;
    int32_t FCapacity;
    int32_t FReceived = 0;
    bool FTotalWhileIdleOnly = false;
    bool FComplete = false;

    bool TotalApplies() const { return FTotal.count() > 0 && (!FTotalWhileIdleOnly || FReceived == 0); }
};

}  // namespace rezidiz
