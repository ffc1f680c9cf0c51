#pragma once
// What the metrics of one line are made from: per device the figures (its
// judge and counters) and its last good reading as the poll service handed
// them out, and the line's state. Values, taken on the poll thread and
// handed to scrapes whole.

#include "common/host_time.h"
#include "device/zelvo_reading.h"
#include "session/poll_read.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::metrics {

struct TDeviceSnapshot {
    uint8_t Address = 0;
    TAddressFigures Figures;
    // The last good read of the whole image, kept after reads fail: whether
    // it is still shown is judged at the scrape, by the figures.
    std::optional<TZelvoReading> Reading;
    std::optional<std::chrono::system_clock::time_point> LastGoodRead;
};

enum class TLineState : uint8_t {
    Closed,   // not opened yet, or closed
    Open,     // open
    Lost,     // failed or would not open; opened again every interval
    Waiting,  // its adapter is away
};

struct TLineSnapshot {
    std::string Line;  // the label that names the line
    TLineState State = TLineState::Closed;
    std::vector<std::shared_ptr<const TDeviceSnapshot>> Devices;  // in polling order
};

// "closed", "open", "lost", "waiting".
const char* LineStateName(TLineState State);

}  // namespace zelvo::metrics
