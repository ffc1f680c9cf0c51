#pragma once
// TZelvoPoller: reads the device's whole image again and again, start to
// start every interval. It is driven from outside: Tick starts a read when
// one is due (the viewer calls it from a timer, the tool from its own loop,
// both waiting until NextDue). A read is never queued while the previous one
// is pending, so a slow or silent device stretches the cycle instead of
// building a backlog. A failed read does not stop polling; the link closing
// does.

#include "common/host_time.h"
#include "common/listener_list.h"
#include "modbus/types.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zelvo {

class TZelvoSession;

struct TPollResult {
    bool Ok = false;  // a normal reply, decoded
    rezidiz::TServerReply Reply = rezidiz::srNone;
    std::string Status;  // the device's status text for it
    THostTime Started;
    THostTime Finished;
};

class TZelvoPoller {
public:
    using TClock = std::chrono::steady_clock;

    explicit TZelvoPoller(TZelvoSession& Session);
    ~TZelvoPoller();

    TZelvoPoller(const TZelvoPoller&) = delete;
    TZelvoPoller& operator=(const TZelvoPoller&) = delete;

    std::chrono::milliseconds Interval() const { return FInterval; }
    // Applies from the next read on; at least 1 ms.
    void SetInterval(std::chrono::milliseconds Value);

    // What a read is: the device's whole image (OneShot) unless changed;
    // returns the transaction's ID.
    void SetRead(std::function<uint32_t()> Read) { FRead = std::move(Read); }

    // Starts polling; the first read is due at once.
    void Start();
    // Stops polling; a read still pending ends as usual and is reported.
    void Stop();
    bool Active() const { return FActive; }
    bool Pending() const { return FPendingID.has_value(); }

    // When the next read is due: start of the last one plus the interval.
    TClock::time_point NextDue() const { return FNextDue; }
    // How long a timer should wait before the next Tick: 0 when a read is
    // due; nothing while polling is off or a read is pending (Finished comes
    // first).
    std::optional<std::chrono::milliseconds> DueIn(TClock::time_point Now) const;
    // Moves the next read: a round of several devices reads them back to
    // back and starts its next round an interval after this one began.
    void SetNextDue(TClock::time_point Value) { FNextDue = Value; }
    // Starts a read if polling, due at Now, none pending and the link open;
    // true when it started one.
    bool Tick(TClock::time_point Now);

    // Each finished read that the poller started.
    TListenerList<const TPollResult&> Finished;

private:
    void TransactionProcessed(uint32_t ID, rezidiz::TServerReply Reply);

    TZelvoSession& FSession;
    std::function<uint32_t()> FRead;
    std::chrono::milliseconds FInterval{1000};
    bool FActive = false;
    std::optional<uint32_t> FPendingID;
    THostTime FStarted;
    TClock::time_point FNextDue{};
    std::string FLastStatus;
    TListenerHandle FOnProcessed;
    TListenerHandle FOnStatus;
    TListenerHandle FOnClose;
};

}  // namespace zelvo
