#pragma once
// TTrafficRecord: one frame in the traffic list (or one silent attempt), with
// what became of it. Records are plain values: the ring keeps them, the
// viewer's panel, the command line's --trace and the service snapshot read
// them.

#include "modbus/connection_types.h"
#include "modbus/mbap.h"
#include "modbus/types.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zelvo {

enum TTrafficDirection : uint8_t {
    tdTx,   // sent by us
    tdRx,   // received by us
    tdLine  // heard on the line in listen-only mode
};

enum TTrafficOutcome : uint8_t {
    toFrame,      // a request, or a frame heard on the line: nothing to judge
    toReply,      // a normal reply
    toException,  // an exception reply
    toTimeout,    // no reply within the receive timeout
    toBadCheck,   // CRC (RTU) or LRC (ASCII) wrong
    toDamaged,    // too short or badly framed
    toUnmatched,  // a good frame that does not answer the request
    toEcho        // our own request came back
};

struct TTrafficRecord {
    uint64_t Sequence = 0;  // numbers every record of a ring, without gaps
    std::chrono::system_clock::time_point Time{};
    TTrafficDirection Direction = tdTx;
    rezidiz::TTransmissionMode Mode = rezidiz::tmRTU;
    // The frame as on a serial line (on a Modbus TCP line: unit id, PDU and
    // the CRC it would have); empty for a timeout.
    rezidiz::TFrameData Wire;
    // The MBAP header the frame went under on a Modbus TCP line.
    std::optional<rezidiz::TMbapHeader> Mbap;
    TTrafficOutcome Outcome = toFrame;
    // End of request to end of reply, for replies.
    std::optional<std::chrono::microseconds> ResponseTime;
    // 0 for the first attempt of a transaction; empty outside client transactions.
    std::optional<uint32_t> Retry;
    uint32_t TransactionID = 0;
    // Whose request this is when the line serves others (a gateway's client,
    // "127.0.0.1:40112"); empty for the program's own requests.
    std::string Peer;
};

// Anything but a plain frame or a normal reply.
inline bool IsError(TTrafficOutcome Outcome)
{
    return Outcome != toFrame && Outcome != toReply;
}

}  // namespace zelvo
