#pragma once
// What the poll service hands out: each finished read as one value (the
// address, the outcome, the decoded reading and the address's figures after
// it), and the line's events. Consumers keep what they need of it; nothing
// has to be read back from the device model afterwards.

#include "common/host_time.h"
#include "device/register_map.h"
#include "device/zelvo_reading.h"
#include "modbus/types.h"
#include "session/freshness_judge.h"
#include "session/link_counters.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zelvo {

struct TPollOutcome {
    bool Ok = false;  // a normal reply
    rezidiz::TServerReply Reply = rezidiz::srNone;
    std::string Status;     // the status text for it, or why the line failed
    uint32_t Attempts = 0;  // requests sent; 0 when the line failed before any
    THostTime Started;
    THostTime Finished;
};

// One address's figures: the one judge and the one set of counters every
// consumer shows.
struct TAddressFigures {
    TFreshnessJudge Freshness;
    TLinkCounters Counters;
};

struct TPollRead {
    uint8_t Address = 0;
    TPollOutcome Outcome;
    // The registers asked for, and what came back (zeros unless Ok).
    uint16_t Start = 0;
    uint16_t Count = 0;
    rezidiz::TRegValues Values;
    // A good read of the whole image, decoded.
    std::optional<TZelvoReading> Reading;
    // The address's judge and counters after this read.
    TAddressFigures Figures;

    bool IsImage() const { return Count == SensorRegisterCount; }
};

enum TLineEventKind : uint8_t {
    lkOpened,      // the line opened
    lkClosed,      // it was closed (by the user, or not kept by the service)
    lkLost,        // it failed (Text says why); it is opened again
    lkWaiting,     // its adapter is away (unplugged, or absent at start)
    lkBack,        // it opened again after a loss or a wait
    lkOpenFailed,  // an opening failed (Text says why); it is tried again
};

struct TLineEvent {
    TLineEventKind Kind = lkOpened;
    std::string Port;
    std::string Text;
    THostTime At;
};

// "opened", "closed", "lost", "waiting", "back", "open failed".
const char* LineEventName(TLineEventKind Kind);

}  // namespace zelvo
