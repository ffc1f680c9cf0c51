#pragma once
// TFrameRecord: one frame as it went over the line, with when it ended and
// which client transaction and attempt it belongs to. The worker takes the
// time the moment a frame has been written or a read has ended, so that the
// record does not depend on when the main thread gets to it.

#include "modbus/mbap.h"
#include "modbus/types.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace rezidiz {

struct TFrameRecord {
    // The bytes as on the wire. Empty for an attempt whose read brought
    // nothing within the receive timeout.
    TFrameData Data;
    bool Sent = false;
    // Wall-clock time for display, steady time for intervals between records.
    std::chrono::system_clock::time_point Time{};
    std::chrono::steady_clock::time_point SteadyTime{};
    // The client transaction the frame belongs to; Attempt counts from 1.
    // Attempt 0: no client transaction (server and monitor modes).
    uint32_t TransactionID = 0;
    uint32_t Attempt = 0;
    // The MBAP header the frame went under on a Modbus TCP line (Data holds
    // the frame as on a serial line: unit id, PDU, CRC).
    std::optional<TMbapHeader> Mbap;
};

}  // namespace rezidiz
