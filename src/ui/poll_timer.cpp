#include "ui/poll_timer.h"

#include "session/zelvo_poller.h"
#include "session/zelvo_session.h"
#include "ui/handled_call.h"

#include <algorithm>

namespace zelvo {

TPollTimer::TPollTimer(TZelvoSession& Session, QObject* Parent) : QObject(Parent), FSession(Session)
{
    FTimer.setSingleShot(true);
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, [this] { Fire(); });
    FOnFinished = Session.Poller().Finished.Add([this](const TPollResult&) { Arm(); });
    FOnClose = Session.AfterClose.Add([this] {
        // The poller has stopped itself with the link.
        FTimer.stop();
        emit Ended();
    });
}

TPollTimer::~TPollTimer() = default;

void TPollTimer::Start()
{
    FSession.Poller().Start();
    Arm();
}

void TPollTimer::Stop()
{
    FSession.Poller().Stop();
    FTimer.stop();
}

bool TPollTimer::Active() const
{
    return FSession.Poller().Active();
}

std::chrono::milliseconds TPollTimer::Interval() const
{
    return FSession.Poller().Interval();
}

void TPollTimer::SetInterval(std::chrono::milliseconds Value)
{
    FSession.Poller().SetInterval(Value);
    // A shorter interval applies to the wait that runs now too.
    Arm();
}

void TPollTimer::Arm()
{
    TZelvoPoller& Poller = FSession.Poller();
    if (!Poller.Active() || Poller.Pending()) {
        FTimer.stop();
        return;
    }
    const auto Now = TZelvoPoller::TClock::now();
    const auto Wait = Poller.NextDue() <= Now
                          ? std::chrono::milliseconds(0)
                          : std::chrono::ceil<std::chrono::milliseconds>(Poller.NextDue() - Now);
    FTimer.start(int(std::min<std::chrono::milliseconds::rep>(Wait.count(), INT32_MAX)));
}

void TPollTimer::Fire()
{
    TZelvoPoller& Poller = FSession.Poller();
    const auto Now = TZelvoPoller::TClock::now();
    bool Started = false;
    CallHandled([&] { Started = Poller.Tick(Now); });
    if (Started || Poller.Pending() || Now < Poller.NextDue()) {
        Arm();
        return;
    }
    // No read could start (the link not open yet, or a request refused):
    // try again an interval later rather than at once.
    if (Poller.Active())
        FTimer.start(int(std::min<std::chrono::milliseconds::rep>(Poller.Interval().count(), INT32_MAX)));
}

}  // namespace zelvo
