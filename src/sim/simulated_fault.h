#pragma once
// Faults the simulated gas monitor can put into its replies, so that clients
// can be tested against a misbehaving device.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

enum TSimulatedFaultKind : uint8_t {
    sfNone,
    sfSilent,        // no reply at all
    sfBadCrc,        // the error check of the reply is wrong
    sfWrongAddress,  // the reply comes from another server address
    sfException,     // an exception reply with a chosen code
    sfEcho,          // the line echoes the request before the reply
    sfTruncate       // the reply is cut short
};

struct TSimulatedFault {
    TSimulatedFaultKind Kind = sfNone;
    uint8_t ExceptionCode = 0;  // sfException: 1..255
    uint32_t Every = 1;         // applied to every Every-th reply (1 = all)
};

// Reads a fault kind as the command line writes it: "none", "silent",
// "bad-crc", "wrong-address", "exception:CODE" (CODE 1..255, decimal or
// 0x-hex), "echo", "truncate". Nothing for any other text.
std::optional<TSimulatedFault> ParseSimulatedFault(std::string_view Text);

// The command-line form of Fault's kind, e.g. "exception:4".
std::string SimulatedFaultName(const TSimulatedFault& Fault);

}  // namespace zelvo
