#pragma once
// What passes between the gateway's two sides: a client's request as it came
// over Modbus TCP, and the answer that goes back to that client alone.

#include <chrono>
#include <cstdint>
#include <vector>

namespace zelvo {

// The gateway's number for one client connection; never used twice in a run.
using TClientId = uint64_t;

struct TGatewayRequest {
    TClientId Client = 0;
    uint16_t TransactionId = 0;  // echoed as it came
    uint8_t Unit = 0;            // the server address on the line; 0 is a broadcast
    std::vector<uint8_t> Pdu;    // function code and data
    std::chrono::steady_clock::time_point Arrived{};
};

struct TGatewayAnswer {
    TClientId Client = 0;
    uint16_t TransactionId = 0;
    uint8_t Unit = 0;
    std::vector<uint8_t> Pdu;
};

// The exception reply to Function with Code.
inline std::vector<uint8_t> ExceptionPdu(uint8_t Function, uint8_t Code)
{
    return {static_cast<uint8_t>(Function | 0x80), Code};
}

// The exception codes the gateway itself answers with.
inline constexpr uint8_t IllegalFunctionCode = 0x01;
inline constexpr uint8_t PathUnavailableCode = 0x0A;
inline constexpr uint8_t TargetNoResponseCode = 0x0B;

}  // namespace zelvo
