#pragma once
// TGatewayCounters: what the gateway did, per client (address:port) and for
// the line. Both sides count into it; Figures() hands out a copy. A client's
// figures stay after it leaves, up to a bound of clients gone.

#include "gateway/gateway_request.h"
#include "session/link_counters.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zelvo {

struct TClientCounts {
    std::string Peer;  // "127.0.0.1:40112", "[::1]:40112"
    bool Connected = true;
    uint64_t Requests = 0;
    uint64_t Replies = 0;     // normal replies sent
    uint64_t Exceptions = 0;  // exception replies sent, by code below
    std::map<uint8_t, uint64_t> ExceptionsByCode;
    uint64_t Timeouts = 0;    // answered 0x0B: the device did not answer in time
    uint64_t CacheHits = 0;
    uint64_t Broadcasts = 0;  // sent to unit 0: no answer goes back
    uint64_t BytesIn = 0;
    uint64_t BytesOut = 0;
};

struct TGatewayFigures {
    std::vector<TClientCounts> Clients;  // in the order they came
    TLinkCounts Line;
    // Time the line spent on transactions, against the time since start.
    std::chrono::microseconds LineBusy{};
    std::chrono::microseconds Elapsed{};
    uint64_t Refused = 0;  // connections refused (limit or allow list)
    uint64_t Dropped = 0;  // connections closed for a malformed header, flood or idleness

    double LineUsePercent() const
    {
        return Elapsed.count() > 0 ? 100.0 * double(LineBusy.count()) / double(Elapsed.count()) : 0.0;
    }
};

class TGatewayCounters {
public:
    using TClock = std::chrono::steady_clock;

    TGatewayCounters() : FStarted(TClock::now()) {}

    void Connected(TClientId Client, std::string Peer);
    void Disconnected(TClientId Client);
    void Refused();
    void Dropped();
    void Received(TClientId Client, size_t Bytes);
    void Request(TClientId Client);
    void Sent(TClientId Client, size_t Bytes);
    // An answer put on its way: a normal reply or an exception.
    void Answered(TClientId Client, const std::vector<uint8_t>& Pdu, bool FromCache);
    void Broadcast(TClientId Client);
    // One transaction the line did, with the time it held the line.
    void LineTransaction(const rezidiz::TTransactionInfo& Info, uint8_t Command, TClock::duration Busy);

    TGatewayFigures Figures() const;
    // The client's address:port; empty for one no longer known.
    std::string Peer(TClientId Client) const;

private:
    static constexpr size_t KeptGone = 64;
    TClientCounts* Find(TClientId Client);

    mutable std::mutex FLock;
    const TClock::time_point FStarted;
    std::map<TClientId, TClientCounts> FClients;  // ids rise: map order is arrival order
    TLinkCounters FLine;
    TClock::duration FBusy{};
    uint64_t FRefused = 0;
    uint64_t FDropped = 0;
};

}  // namespace zelvo
