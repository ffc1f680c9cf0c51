#include "cli/line_poll_loop.h"

#include "cli/stop_signals.h"
#include "device/zelvo_modbus.h"
#include "modbus/event_loop.h"
#include "modbus/main_thread_dispatcher.h"
#include "session/port_reconnector.h"
#include "session/zelvo_session.h"

#include <algorithm>

namespace zelvo::cli {

using TClock = std::chrono::steady_clock;

namespace {

// How often a lost adapter is looked for while the loop waits for it.
constexpr std::chrono::milliseconds ReconnectCheck(200);

}  // namespace

TLinePollLoop::TLinePollLoop(TZelvoSession& Session, TDeviceRound& Round, std::function<void()> Open)
    : FSession(Session), FRound(Round), FOpen(std::move(Open))
{
    FListeners.push_back(
        Session.FatalThreadException.Add([this](const std::exception& E) { FLineLost = E.what(); }));
    FListeners.push_back(Round.Finished.Add([this](uint8_t Address, const TPollResult& Result) {
        if (OnRead)
            OnRead(Address, Result.Ok, Result.Status, Result.Finished);
    }));
    FListeners.push_back(Session.AfterClose.Add([this] {
        // Closing marks every device's link lost; the read is not counted.
        if (!FLineLost.empty())
            LineFailed(FLineLost, FSession.Now(), false);
    }));
}

TLinePollLoop::~TLinePollLoop() = default;

void TLinePollLoop::Wake()
{
    FWoken = true;
    rezidiz::TMainThreadDispatcher::Instance().Wake();
}

void TLinePollLoop::Run(const TStopSignals& Stop, std::chrono::milliseconds Interval, const std::function<bool()>& Done)
{
    TZelvoPoller& Poller = FSession.Poller();
    FRound.Start(Interval);
    TClock::time_point NextOpen{};
    rezidiz::TModbusConnection& Line = *FSession.Device().oZelvoModbusConnection;
    while (!Stop.Requested() && !(Done && Done())) {
        FWoken = false;
        if (OnIdle)
            OnIdle();
        const TClock::time_point Now = TClock::now();
        if (Line.Active()) {
            Poller.Tick(Now);
        } else if (FReconnector && FReconnector->Waiting()) {
            NextOpen = Now + ReconnectCheck;
            if (FReconnector->Tick()) {
                FLineLost.clear();
                Poller.Start();
            }
        } else if (Now >= NextOpen) {
            NextOpen = Now + Interval;
            Reopen();
        }
        const TClock::time_point Until = !Line.Active() ? NextOpen
                                         : Poller.Pending() ? Now + std::chrono::seconds(1)
                                                            : Poller.NextDue();
        const bool WasPending = Poller.Pending();
        const bool WasActive = Line.Active();
        const auto Wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(Until - TClock::now()),
                                     std::chrono::milliseconds(0), std::chrono::milliseconds(1000));
        rezidiz::RunUntil(
            [&] {
                return Stop.Requested() || FWoken || (WasPending && !Poller.Pending()) || WasActive != Line.Active();
            },
            Wait);
    }
    FRound.Stop();
}

void TLinePollLoop::Reopen()
{
    FLineLost.clear();
    try {
        FOpen();
        FSession.Poller().Start();
    } catch (const std::exception& E) {
        LineFailed(E.what(), FSession.Now(), true);
    }
}

void TLinePollLoop::LineFailed(const std::string& Status, const THostTime& At, bool CountAsRead)
{
    for (const uint8_t Address : FRound.Addresses()) {
        if (CountAsRead)
            FRound.State(Address).Freshness.ReadFailed(At);
        if (OnRead)
            OnRead(Address, false, Status, At);
    }
}

}  // namespace zelvo::cli
