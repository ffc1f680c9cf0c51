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
    const Clock::time_point Deadline = Clock::now() + std::clamp(Timeout, std::chrono::milliseconds::zero(), Longest);

    TMainThreadDispatcher& Dispatcher = TMainThreadDispatcher::Instance();
    for (;;) {
        Dispatcher.DeliverPending();
        if (Done && Done())
            return true;
        if (Clock::now() >= Deadline)
            return false;
        Dispatcher.WaitForPending(Deadline);
    }
}

}  // namespace rezidiz
