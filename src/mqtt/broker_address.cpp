/*
 * Turns a broker URL into host, port and TLS flag, and throws std::invalid_argument naming the URL
 * and the reason at the first malformed part. The scheme sets TLS and the default port, and one
 * trailing slash is dropped. Then the host is cut out, either inside brackets or before the last
 * colon, and checked character by character. An optional port after it is parsed as one whole
 * decimal number.
 */
#include "mqtt/broker_address.h"

#include <charconv>
#include <stdexcept>

namespace zelvo::mqtt {

TBrokerAddress ParseBrokerAddress(const std::string& Url)
{
    const auto Fail = [&Url](const std::string& Why) {
        return std::invalid_argument("Invalid broker address \"" + Url + "\": " + Why);
    };
    TBrokerAddress Result;
    std::string Rest;
    if (Url.rfind("mqtt://", 0) == 0) {
        Rest = Url.substr(7);
    } else if (Url.rfind("mqtts://", 0) == 0) {
        Rest = Url.substr(8);
        Result.Tls = true;
        Result.Port = 8883;
    } else {
        throw Fail("expected mqtt://HOST:PORT or mqtts://HOST:PORT");
    }
    if (!Rest.empty() && Rest.back() == '/')
        Rest.pop_back();
    if (Rest.find_first_of("/?#@") != std::string::npos)
        throw Fail("only a host and a port may follow the scheme");
    // A bracketed IPv6 address keeps its colons.
    size_t HostEnd = Rest.size();
    size_t PortStart = std::string::npos;
    if (!Rest.empty() && Rest.front() == '[') {
        const size_t Close = Rest.find(']');
        if (Close == std::string::npos)
            throw Fail("unclosed '['");
        Result.Host = Rest.substr(1, Close - 1);
        if (Close + 1 < Rest.size()) {
            if (Rest[Close + 1] != ':')
                throw Fail("expected ':' after ']'");
            PortStart = Close + 2;
        }
    } else {
        const size_t Colon = Rest.rfind(':');
        if (Colon != std::string::npos) {
            HostEnd = Colon;
            PortStart = Colon + 1;
        }
        Result.Host = Rest.substr(0, HostEnd);
    }
    if (Result.Host.empty())
        throw Fail("no host");
    // A host name, an IPv4 address, or inside brackets an IPv6 address
    // (with a zone after '%').
    const bool Bracketed = Rest.front() == '[';
    for (const char c : Result.Host) {
        const bool Name = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_';
        const bool V6 = Bracketed && (c == ':' || c == '%');
        if (!Name && !V6)
            throw Fail("the host may hold only letters, digits, '-', '.' and '_' (an IPv6 address in brackets)");
    }
    if (PortStart != std::string::npos) {
        const std::string PortText = Rest.substr(PortStart);
        unsigned Port = 0;
        // The whole text must be consumed. "18a3" stops at 'a' and fails, and so does the empty
        // port after a trailing colon. A number past the unsigned range returns an error code, and
        // 0 or anything above 65535 fails the range test.
        const auto [End, Error] = std::from_chars(PortText.data(), PortText.data() + PortText.size(), Port);
        if (PortText.empty() || Error != std::errc() || End != PortText.data() + PortText.size() || Port == 0 ||
            Port > 65535)
            throw Fail("the port must be a number 1-65535");
        Result.Port = static_cast<uint16_t>(Port);
    }
    return Result;
}

}  // namespace zelvo::mqtt
