#include "cli/line_poll_loop.h"

#include "cli/stop_signals.h"
#include "modbus/event_loop.h"
#include "modbus/main_thread_dispatcher.h"
#include "session/poll_service.h"

#include <algorithm>
#include <chrono>

namespace zelvo::cli {

namespace {

// The longest sleep between ticks: the stop signal and Done are looked at
// at least this often.
constexpr std::chrono::milliseconds LongestWait(1000);

}  // namespace

TLinePollLoop::TLinePollLoop(TPollService& Service) : FService(Service)
{
    FOnWake = Service.Wake.Add([this] { FWoken = true; });
}

TLinePollLoop::~TLinePollLoop() = default;

void TLinePollLoop::Wake()
{
    FWoken = true;
    rezidiz::TMainThreadDispatcher::Instance().Wake();
}

void TLinePollLoop::Run(const TStopSignals& Stop, const std::function<bool()>& Done)
{
    using TClock = std::chrono::steady_clock;
    while (!Stop.Requested() && !(Done && Done())) {
        FWoken = false;
        if (OnIdle)
            OnIdle();
        const TClock::time_point Now = TClock::now();
        const TClock::time_point Next = FService.Tick(Now);
        // Until the service's next moment itself: a retry or a round starts
        // on time, not up to a millisecond late. A report asked for is given
        // now, not at the next tick.
        const TClock::time_point Until = std::min(Next, TClock::now() + LongestWait);
        rezidiz::RunUntil([&] { return Stop.Requested() || Stop.ReportAsked() || FWoken; }, Until);
    }
}

}  // namespace zelvo::cli
