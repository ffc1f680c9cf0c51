/*
 * Drives the poll service through one single-shot timer. Each firing calls Tick and sets the timer
 * for the time it returns, and Wake restarts the timer at zero so a change is handled on the next
 * pass of the event loop.
 */
#include "ui/poll_timer.h"

#include "session/poll_service.h"
#include "ui/handled_call.h"

#include <algorithm>

namespace zelvo {

TPollTimer::TPollTimer(TPollService& Service, QObject* Parent) : QObject(Parent), FService(Service)
{
    FTimer.setSingleShot(true);
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, [this] { Fire(); });
    // Restarting with 0 replaces any longer wait already pending.
    FOnWake = Service.Wake.Add([this] { FTimer.start(0); });
}

TPollTimer::~TPollTimer() = default;

bool TPollTimer::Active() const
{
    return FService.Polling();
}

std::chrono::milliseconds TPollTimer::Interval() const
{
    return FService.Interval();
}

void TPollTimer::SetInterval(std::chrono::milliseconds Value)
{
    FService.SetInterval(Value);
}

void TPollTimer::Fire()
{
    const auto Now = std::chrono::steady_clock::now();
    auto Next = std::chrono::steady_clock::time_point::max();
    // If the call inside CallHandled does not complete, Next stays at max and the timer is not
    // restarted until the next Wake.
    CallHandled([&] { Next = FService.Tick(Now); });
    if (Next == std::chrono::steady_clock::time_point::max())
        return;  // Wake comes when something changes
    // A time already past gives zero; rounding up keeps the timer from firing early, so 2.3 ms
    // becomes 3 ms.
    const auto Wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(Next, Now) - Now);
    // QTimer takes an int, so the wait is capped at INT32_MAX milliseconds.
    FTimer.start(int(std::min<std::chrono::milliseconds::rep>(Wait.count(), INT32_MAX)));
}

}  // namespace zelvo
