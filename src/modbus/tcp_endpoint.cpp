/*
 * Formats and parses TCP endpoints as host-and-port text. Text puts a host that holds a colon in
 * brackets, so the port's colon stays unambiguous. ParseTcpEndpoint takes that bracketed form, a
 * single-colon "host:port" or a bare host, then checks the host and any port.
 */
#include "modbus/tcp_endpoint.h"

#include <charconv>

namespace rezidiz {

std::string TTcpEndpoint::Text() const
{
    // Any colon in the host marks an IPv6 address: Host "fe80::1" with Port 502 gives
    // "[fe80::1]:502".
    const bool v6 = Host.find(':') != std::string::npos;
    return (v6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

std::optional<TTcpEndpoint> ParseTcpEndpoint(const std::string& Text, uint16_t DefaultPort)
{
    TTcpEndpoint endpoint;
    endpoint.Port = DefaultPort;
    std::string rest;
    // Bracketed form: the host is what lies between the brackets, and only ":PORT" or nothing may
    // follow the closing bracket.
    if (!Text.empty() && Text.front() == '[') {
        const size_t close = Text.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        endpoint.Host = Text.substr(1, close - 1);
        rest = Text.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return std::nullopt;
    } else {
        const size_t colon = Text.find(':');
        // More than one colon without brackets is a bare IPv6 address.
        if (colon != std::string::npos && Text.find(':', colon + 1) == std::string::npos) {
            endpoint.Host = Text.substr(0, colon);
            rest = Text.substr(colon);
        } else {
            endpoint.Host = Text;
        }
    }
    // An empty host, as from "[]" or ":502", or one holding whitespace or a slash, is refused.
    if (endpoint.Host.empty() || endpoint.Host.find_first_of(" \t\r\n/") != std::string::npos)
        return std::nullopt;
    if (!rest.empty()) {
        const std::string digits = rest.substr(1);
        unsigned value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // from_chars must take every digit. "502x", a lone ":", a sign and "0" all fail, and a
        // value too large for unsigned fails through its error.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value < 1 ||
            value > 65535)
            return std::nullopt;
        endpoint.Port = static_cast<uint16_t>(value);
    }
    return endpoint;
}

}  // namespace rezidiz
