#pragma once
// TDeviceRound: several gas monitors on one line, read in turn through the
// session's poller — one round of reads every interval, start to start. Each
// device keeps its own freshness judge and link counters, so one that fails
// never hides another that answers. A single address is a round of one.
// Main thread only.

#include "common/listener_list.h"
#include "session/freshness_judge.h"
#include "session/link_counters.h"
#include "session/zelvo_poller.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace zelvo {

class TZelvoSession;

struct TDeviceState {
    TFreshnessJudge Freshness;
    TLinkCounters Counters;
};

class TDeviceRound {
public:
    // Addresses must not be empty.
    TDeviceRound(TZelvoSession& Session, std::vector<uint8_t> Addresses);
    ~TDeviceRound();

    TDeviceRound(const TDeviceRound&) = delete;
    TDeviceRound& operator=(const TDeviceRound&) = delete;

    const std::vector<uint8_t>& Addresses() const { return FAddresses; }
    TDeviceState& State(uint8_t Address) { return FDevices.at(Address); }

    // What a read of the current device is once its address is set: the
    // whole image (OneShot) unless changed; returns the transaction's ID.
    void SetRead(std::function<uint32_t()> Read) { FRead = std::move(Read); }

    // One round every Interval; the next read is due at once.
    void Start(std::chrono::milliseconds Interval);
    void Stop();

    // A device's read finished; its decoded image is in the session's
    // device component while the listeners run.
    TListenerList<uint8_t, const TPollResult&> Finished;

private:
    void ReadFinished(const TPollResult& Result);

    TZelvoSession& FSession;
    std::vector<uint8_t> FAddresses;
    std::map<uint8_t, TDeviceState> FDevices;
    std::function<uint32_t()> FRead;
    std::chrono::milliseconds FInterval{1000};
    size_t FNext = 0;     // index of the address read next
    size_t FReading = 0;  // index of the address being read
    TZelvoPoller::TClock::time_point FRoundStart{};
    std::optional<TPollResult> FFinished;  // heard from the poller, not yet reported
    TListenerHandle FOnFinished;
    TListenerHandle FOnProcessed;
    TListenerHandle FOnOpen;
    TListenerHandle FOnClose;
};

}  // namespace zelvo
