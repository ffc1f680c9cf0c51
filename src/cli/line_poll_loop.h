#pragma once
// TLinePollLoop: the command line's run-until loop around a poll service,
// shared by `device --poll` and `publish`: it ticks the service and sleeps in
// the event loop until the service wants to run again, something happened
// (the service's Wake), a stop signal came, or Wake() was called from any
// thread (e.g. the MQTT link has news). The service holds the line policy
// and the rounds; this is only their clock.

#include "common/listener_list.h"

#include <atomic>
#include <functional>

namespace zelvo {
class TPollService;
}

namespace zelvo::cli {

class TStopSignals;

class TLinePollLoop {
public:
    explicit TLinePollLoop(TPollService& Service);
    ~TLinePollLoop();

    TLinePollLoop(const TLinePollLoop&) = delete;
    TLinePollLoop& operator=(const TLinePollLoop&) = delete;

    // Each turn of the loop, before the service is ticked.
    std::function<void()> OnIdle;

    // Runs until Stop is requested or Done holds (checked each turn).
    void Run(const TStopSignals& Stop, const std::function<bool()>& Done = {});
    // Thread-safe: makes the loop look again now.
    void Wake();

private:
    TPollService& FService;
    std::atomic<bool> FWoken{false};
    TListenerHandle FOnWake;
};

}  // namespace zelvo::cli
