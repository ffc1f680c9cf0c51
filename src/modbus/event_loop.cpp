/*
 * Drives main-thread delivery through TMainThreadDispatcher, alternating rounds of delivery with
 * sleeping until more arrives or the deadline passes.
 */
#include "modbus/event_loop.h"

#include "modbus/main_thread_dispatcher.h"

#include <algorithm>

namespace rezidiz {

size_t ProcessMessages()
{
    return TMainThreadDispatcher::Instance().DeliverPending();
}

bool RunUntil(const std::function<bool()>& Done, std::chrono::milliseconds Timeout)
{
    using Clock = std::chrono::steady_clock;
    // Far enough for any caller, near enough not to overflow the clock.
    constexpr std::chrono::milliseconds Longest = std::chrono::hours(24 * 365);
    // Clamping turns a negative timeout into now and keeps a huge one from overflowing the time
    // point.
    return RunUntil(Done, Clock::now() + std::clamp(Timeout, std::chrono::milliseconds::zero(), Longest));
}

bool RunUntil(const std::function<bool()>& Done, std::chrono::steady_clock::time_point Deadline)
{
    using Clock = std::chrono::steady_clock;
    TMainThreadDispatcher& Dispatcher = TMainThreadDispatcher::Instance();
    for (;;) {
        Dispatcher.DeliverPending();
        // Done is checked before the deadline, so a call that completes it in the last round still
        // counts as success.
        if (Done && Done())
            return true;
        if (Clock::now() >= Deadline)
            return false;
        Dispatcher.WaitForPending(Deadline);
    }
}

}  // namespace rezidiz
