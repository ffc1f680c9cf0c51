/*
 * Turns comma-separated network text into a list of 16-byte addresses with prefix lengths, and
 * decides whether a connecting peer falls in any of them. IPv4 networks and IPv4 peers are both
 * widened to the ::ffff:a.b.c.d form. A single bitwise prefix compare then serves both families,
 * and an IPv4-mapped IPv6 peer matches an IPv4 network.
 */
#include "gateway/allow_list.h"

#include "common/trimmed.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>
#include <sstream>

namespace zelvo {

namespace {

using TAddress = std::array<uint8_t, 16>;

// Builds ::ffff:a.b.c.d: ten zero bytes, two 0xFF bytes, then the four IPv4 bytes in the network
// order they already have.
TAddress Mapped(const in_addr& V4)
{
    TAddress Out{};
    Out[10] = 0xFF;
    Out[11] = 0xFF;
    std::memcpy(Out.data() + 12, &V4, 4);
    return Out;
}

// Compares whole bytes first, then the leftover high bits of one byte. For an IPv4 /20 (116 bits),
// bytes 0-13 must match, then Bits is 4 and 0xFF << 4 truncates to the mask 0xF0; Bits of 0
// matches anything.
bool SamePrefix(const TAddress& A, const TAddress& B, int32_t Bits)
{
    int32_t Byte = 0;
    for (; Bits >= 8; Bits -= 8, ++Byte)
        if (A[size_t(Byte)] != B[size_t(Byte)])
            return false;
    if (Bits == 0)
        return true;
    const auto Mask = static_cast<uint8_t>(0xFF << (8 - Bits));
    return (A[size_t(Byte)] & Mask) == (B[size_t(Byte)] & Mask);
}

}  // namespace

std::optional<TAllowList> TAllowList::Parse(const std::string& Text)
{
    TAllowList List;
    std::istringstream Items(Text);
    std::string Item;
    while (std::getline(Items, Item, ',')) {
        Item = Trimmed(Item);
        if (Item.empty())
            continue;
        std::string Host = Item;
        std::optional<int32_t> Bits;
        if (const auto Slash = Item.find('/'); Slash != std::string::npos) {
            Host = Item.substr(0, Slash);
            const std::string Suffix = Item.substr(Slash + 1);
            int32_t Value = -1;
            const auto [End, Error] = std::from_chars(Suffix.data(), Suffix.data() + Suffix.size(), Value);
            if (Error != std::errc() || End != Suffix.data() + Suffix.size() || Suffix.empty())
                return std::nullopt;
            Bits = Value;
        }
        TNetwork Network;
        in_addr V4{};
        in6_addr V6{};
        if (inet_pton(AF_INET, Host.c_str(), &V4) == 1) {
            if (Bits && (*Bits < 0 || *Bits > 32))
                return std::nullopt;
            Network.Address = Mapped(V4);
            // An IPv4 prefix counts from the mapped form: /8 becomes 104 bits, so even /0 (96
            // bits) still excludes native IPv6 peers.
            Network.PrefixBits = 96 + Bits.value_or(32);
        } else if (inet_pton(AF_INET6, Host.c_str(), &V6) == 1) {
            if (Bits && (*Bits < 0 || *Bits > 128))
                return std::nullopt;
            std::memcpy(Network.Address.data(), &V6, 16);
            Network.PrefixBits = Bits.value_or(128);
        } else {
            return std::nullopt;
        }
        List.FNetworks.push_back(Network);
    }
    return List;
}

bool TAllowList::Allows(const sockaddr* Peer) const
{
    // An empty list, including one parsed from empty text or only commas, lets every peer in.
    if (FNetworks.empty())
        return true;
    TAddress Address{};
    if (Peer->sa_family == AF_INET) {
        Address = Mapped(reinterpret_cast<const sockaddr_in*>(Peer)->sin_addr);
    } else if (Peer->sa_family == AF_INET6) {
        std::memcpy(Address.data(), &reinterpret_cast<const sockaddr_in6*>(Peer)->sin6_addr, 16);
    } else {
        return false;
    }
    for (const TNetwork& Network : FNetworks)
        if (SamePrefix(Address, Network.Address, Network.PrefixBits))
            return true;
    return false;
}

}  // namespace zelvo
