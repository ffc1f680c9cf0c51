#pragma once
// TMbapClient: a bare Modbus TCP client on loopback for tests of servers: it
// sends any bytes (well-formed MBAP requests or not) and reads MBAP replies
// as they come, so that a test sees exactly which transaction id each reply
// carries.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "modbus/unique_fd.h"

namespace testsupport {

struct TMbapReply {
    uint16_t TransactionId = 0;
    uint16_t ProtocolId = 0;
    uint8_t Unit = 0;
    std::vector<uint8_t> Pdu;
};

class TMbapClient {
public:
    // Connects to 127.0.0.1:Port; raises std::system_error when it cannot.
    explicit TMbapClient(uint16_t Port);

    void SendBytes(const std::vector<uint8_t>& Bytes) const;
    void Send(uint16_t TransactionId, uint8_t Unit, const std::vector<uint8_t>& Pdu) const;
    // The next reply within Within; nothing when none came (or the server
    // closed: see Closed).
    std::optional<TMbapReply> Receive(std::chrono::milliseconds Within);
    // Sends and waits for the reply.
    std::optional<TMbapReply> Ask(uint16_t TransactionId, uint8_t Unit, const std::vector<uint8_t>& Pdu,
                                  std::chrono::milliseconds Within = std::chrono::seconds(5));
    // Whether the server closed the connection; waits up to Within to see.
    bool Closed(std::chrono::milliseconds Within);
    void Close() { FSocket = rezidiz::TUniqueFd(); }

private:
    bool Fill(std::chrono::steady_clock::time_point Deadline);

    rezidiz::TUniqueFd FSocket;
    std::vector<uint8_t> FInput;
    bool FClosed = false;
};

}  // namespace testsupport
