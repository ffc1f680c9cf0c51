#pragma once
// TLinePollLoop: the command line's polling of the devices on one line until a
// stop signal, shared by `device --poll` and `publish`. It ticks the session's
// poller through a round of devices, reopens the line every interval while it
// is gone (a failed opening counts as a failed read of every device), and
// reports each read as it finishes. Between reads it sleeps in the event
// loop; Wake() (any thread) makes it look again at once, e.g. when the MQTT
// link has news.

#include "common/host_time.h"
#include "session/device_round.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace zelvo {
class TPortReconnector;
class TZelvoSession;
}

namespace zelvo::cli {

class TStopSignals;

class TLinePollLoop {
public:
    // Open opens the line (and raises what the link raises).
    TLinePollLoop(TZelvoSession& Session, TDeviceRound& Round, std::function<void()> Open);
    ~TLinePollLoop();

    TLinePollLoop(const TLinePollLoop&) = delete;
    TLinePollLoop& operator=(const TLinePollLoop&) = delete;

    // A read of the device at Address finished (its decoded image is in the
    // session's device while this runs), or the line failed for it.
    std::function<void(uint8_t Address, bool Ok, const std::string& Status, const THostTime& At)> OnRead;
    // Each round of the loop, after reads were reported.
    std::function<void()> OnIdle;

    // With a reconnector, a lost adapter is looked for by its identity
    // (every ReconnectCheck) instead of reopening the same path each interval.
    void SetReconnector(TPortReconnector* Reconnector) { FReconnector = Reconnector; }

    // Runs until Stop is requested or Done holds (checked each round).
    void Run(const TStopSignals& Stop, std::chrono::milliseconds Interval, const std::function<bool()>& Done = {});
    // Thread-safe: makes the loop look again now.
    void Wake();

private:
    void Reopen();
    void LineFailed(const std::string& Status, const THostTime& At, bool CountAsRead);

    TZelvoSession& FSession;
    TDeviceRound& FRound;
    std::function<void()> FOpen;
    TPortReconnector* FReconnector = nullptr;
    std::string FLineLost;
    std::atomic<bool> FWoken{false};
    std::vector<TListenerHandle> FListeners;
};

}  // namespace zelvo::cli
