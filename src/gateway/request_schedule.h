#pragma once
// TRequestSchedule: the requests of every client waiting for the line, in
// one bounded queue per client, handed out round-robin: one request of each
// client with one waiting, in turn, so that a client sending back to back
// cannot crowd out the others. Thread-safe: the network side adds, the line
// side takes.

#include "gateway/gateway_request.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace zelvo {

class TRequestSchedule {
public:
    explicit TRequestSchedule(size_t PerClient = 16) : FPerClient(PerClient) {}

    // False (and nothing queued) when the client's queue is full.
    bool Add(TGatewayRequest Request);
    bool Full(TClientId Client) const;
    // The next request in turn, if any waits.
    std::optional<TGatewayRequest> Take();
    // The client went away: its waiting requests go with it.
    void Forget(TClientId Client);
    // Every waiting request, in no particular order (at shutdown).
    std::vector<TGatewayRequest> TakeAll();
    // The requests that arrived before Cutoff: their deadline has passed.
    // The turn of the others stays as it was.
    std::vector<TGatewayRequest> TakeArrivedBefore(std::chrono::steady_clock::time_point Cutoff);
    // When the request waiting longest arrived, if any waits.
    std::optional<std::chrono::steady_clock::time_point> OldestArrival() const;
    size_t Waiting() const;

private:
    struct TQueue {
        TClientId Client = 0;
        std::deque<TGatewayRequest> Requests;
    };
    mutable std::mutex FLock;
    const size_t FPerClient;
    std::vector<TQueue> FQueues;  // clients with requests waiting, in turn order
    size_t FNext = 0;             // index of the client whose turn is next
};

}  // namespace zelvo
