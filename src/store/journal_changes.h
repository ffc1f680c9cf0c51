#pragma once
// What the journal derives from the poll service, as pure steps: an
// observation of one address after each read (Observe), and the events
// between two observations (JournalChanges): relay bits that switched,
// sensor statuses that changed, the freshness moving between live, stale
// and no link, the read counter starting again (a restart), the device's
// clock jumping. The line's own events map to one event each
// (LineJournalEvent). Tests drive these steps with tables of histories.

#include "common/date_time.h"
#include "device/register_map.h"
#include "session/freshness_judge.h"
#include "store/journal_event.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace zelvo {

struct TLineEvent;
struct TZelvoReading;

struct TDeviceObservation {
    struct TData {
        uint16_t Relays = 0;
        std::array<uint8_t, SensorCount> Status{};
        int32_t ReadCounter = 0;
        TDateTime DataSetTime = 0;
        // Device clock minus host clock when the data set was first seen;
        // none without a date.
        std::optional<double> ClockOffsetSeconds;
    };
    int64_t HostMs = 0;
    // Live, stale or no link once judged so; the judge's passing states
    // (a single failed read, no data yet, not polling) leave it as it was.
    TFreshness Freshness = fsUnknown;
    // The last good read of the image.
    std::optional<TData> Data;
};

struct TJournalRules {
    // The device's clock has moved against the host's by more than this
    // between two data sets: a jump, not the reads' lateness.
    std::chrono::seconds ClockJumpLimit{60};
};

// The observation after a read: Reading is the good read of the image, or
// null for a failed read (or a judgement without a read); Freshness is the
// judge's state after it; HostWall this machine's local time then.
TDeviceObservation Observe(const TDeviceObservation& Before, const TZelvoReading* Reading, TFreshness Freshness,
                           int64_t HostMs, TDateTime HostWall);

// The events of Address between two observations, at After's time.
std::vector<TJournalEvent> JournalChanges(uint8_t Address, const TDeviceObservation& Before,
                                          const TDeviceObservation& After, const TJournalRules& Rules = {});

// The line opened, closed, was lost, waits for its adapter or is back; none
// for a failed opening (it is tried every interval; the freshness says no
// link).
std::optional<TJournalEvent> LineJournalEvent(const TLineEvent& Event, int64_t TimeMs);

// "live", "stale", "no-link" (FreshnessName's words).
const char* JournalFreshnessName(TFreshness Fresh);

}  // namespace zelvo
