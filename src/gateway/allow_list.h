#pragma once
// TAllowList: the client networks a server takes connections from, as a user
// writes them: "127.0.0.1", "10.0.0.0/8", "fd00::/8", several separated by
// commas. IPv4 clients that reach an IPv6 socket (::ffff:a.b.c.d) are judged
// as IPv4. An empty list allows every client.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sockaddr;

namespace zelvo {

class TAllowList {
public:
    // Nothing for text that names no network ("10.0.0.0/33", "host").
    static std::optional<TAllowList> Parse(const std::string& Text);

    bool Empty() const { return FNetworks.empty(); }
    bool Allows(const sockaddr* Peer) const;

private:
    struct TNetwork {
        std::array<uint8_t, 16> Address{};  // IPv4 as ::ffff:a.b.c.d
        int32_t PrefixBits = 128;
    };
    std::vector<TNetwork> FNetworks;
};

}  // namespace zelvo
