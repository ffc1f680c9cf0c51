#pragma once
// TTcpEndpoint: where a TCP line goes: a host name or address and a port, as
// a user writes it ("10.0.0.5", "gw.local:5020", "[fe80::1]:502").

#include <cstdint>
#include <optional>
#include <string>

namespace rezidiz {

inline constexpr uint16_t ModbusTcpPort = 502;

struct TTcpEndpoint {
    std::string Host;
    uint16_t Port = ModbusTcpPort;

    // "host:port", an IPv6 address in brackets.
    std::string Text() const;
    bool operator==(const TTcpEndpoint&) const = default;
};

// Reads "HOST", "HOST:PORT", "[IPV6]" or "[IPV6]:PORT"; a missing port is
// DefaultPort. Nothing for an empty host, a port outside 1..65535 or text
// after it.
std::optional<TTcpEndpoint> ParseTcpEndpoint(const std::string& Text, uint16_t DefaultPort = ModbusTcpPort);

}  // namespace rezidiz
