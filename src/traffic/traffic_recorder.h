#pragma once
// TTrafficRecorder: turns the connection's frame records into traffic
// records and judges each one: a reply is paired with its request (same
// transaction and attempt) for its response time and checked against it; a
// silent attempt becomes a timeout row; in listen-only mode each heard reply
// is paired with the heard request before it. Main thread only.

#include "modbus/connection_types.h"
#include "modbus/frame_record.h"
#include "modbus/transaction.h"
#include "traffic/traffic_ring.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zelvo {

class TTrafficRecorder {
public:
    explicit TTrafficRecorder(TTrafficRing& Ring) : FRing(Ring) {}

    // One frame of a connection in Role, framed as Mode.
    void Record(const rezidiz::TFrameRecord& Frame, rezidiz::TTransmissionMode Mode, rezidiz::TConnectionMode Role);
    // The client's verdict on a finished transaction: a reply the link let
    // through but the client's own checks refused is marked unmatched.
    void TransactionProcessed(const rezidiz::TTransactionInfo& Info);
    // Forgets the pending request (after a close or a clear).
    void Reset();
    // Names whose request a client transaction carries (Peer of its records).
    std::function<std::string(uint32_t TransactionID)> PeerOf;

private:
    struct TRequest {
        rezidiz::TFrameData Wire;
        std::chrono::steady_clock::time_point SteadyTime{};
        uint32_t TransactionID = 0;
        uint32_t Attempt = 0;
        uint8_t Address = 0;
        uint8_t Function = 0;
        bool Valid = false;
    };

    TTrafficOutcome JudgeReply(const TTrafficRecord& Record, const TRequest& Request) const;
    void RecordHeard(TTrafficRecord& Record, const rezidiz::TFrameRecord& Frame);

    TTrafficRing& FRing;
    TRequest FRequest;  // the last request sent (client) or heard (line)
    // The last reply row of the transaction on the line, for the client's verdict.
    std::optional<uint64_t> FLastReplySequence;
    uint32_t FLastReplyTransaction = 0;
};

}  // namespace zelvo
