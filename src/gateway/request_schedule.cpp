/*
 * Keeps one queue per client in a vector ordered by turn, with FNext the index of the client whose
 * turn is next. Take hands out that client's front request, then moves FNext on, or erases the
 * queue when it empties, which leaves FNext already on the following client. Each method that
 * inserts or erases a queue at an index below FNext shifts FNext by one, so the same client keeps
 * the next turn. Emptied queues are erased at once, so while PerClient is above zero each queue in
 * FQueues holds a request. All access goes under FLock.
 */
#include "gateway/request_schedule.h"

#include <algorithm>

namespace zelvo {

bool TRequestSchedule::Add(TGatewayRequest Request)
{
    const std::lock_guard Lock(FLock);
    auto It = std::find_if(FQueues.begin(), FQueues.end(),
                           [&](const TQueue& Queue) { return Queue.Client == Request.Client; });
    if (It == FQueues.end()) {
        // A client new to the turn goes last in it: just before the one
        // whose turn is next.
        It = FQueues.insert(FQueues.begin() + static_cast<std::ptrdiff_t>(FNext), TQueue{Request.Client, {}});
        ++FNext;
    }
    if (It->Requests.size() >= FPerClient)
        return false;
    It->Requests.push_back(std::move(Request));
    return true;
}

bool TRequestSchedule::Full(TClientId Client) const
{
    const std::lock_guard Lock(FLock);
    const auto It = std::find_if(FQueues.begin(), FQueues.end(),
                                 [&](const TQueue& Queue) { return Queue.Client == Client; });
    return It != FQueues.end() && It->Requests.size() >= FPerClient;
}

std::optional<TGatewayRequest> TRequestSchedule::Take()
{
    const std::lock_guard Lock(FLock);
    if (FQueues.empty())
        return std::nullopt;
    // FNext equals the size after the last client in turn was served or erased, so the turn wraps
    // back to the first.
    if (FNext >= FQueues.size())
        FNext = 0;
    TQueue& Queue = FQueues[FNext];
    TGatewayRequest Request = std::move(Queue.Requests.front());
    Queue.Requests.pop_front();
    // Erasing moves the following client into this index, so FNext is not advanced.
    if (Queue.Requests.empty())
        FQueues.erase(FQueues.begin() + static_cast<std::ptrdiff_t>(FNext));
    else
        ++FNext;
    return Request;
}

void TRequestSchedule::Forget(TClientId Client)
{
    const std::lock_guard Lock(FLock);
    const auto It = std::find_if(FQueues.begin(), FQueues.end(),
                                 [&](const TQueue& Queue) { return Queue.Client == Client; });
    if (It == FQueues.end())
        return;
    const auto Index = static_cast<size_t>(It - FQueues.begin());
    FQueues.erase(It);
    // With [A,B,C] and FNext 2 (C next), forgetting A gives [B,C] with FNext 1: still C.
    if (Index < FNext)
        --FNext;
}

std::vector<TGatewayRequest> TRequestSchedule::TakeAll()
{
    const std::lock_guard Lock(FLock);
    std::vector<TGatewayRequest> All;
    for (TQueue& Queue : FQueues)
        for (TGatewayRequest& Request : Queue.Requests)
            All.push_back(std::move(Request));
    FQueues.clear();
    FNext = 0;
    return All;
}

std::vector<TGatewayRequest> TRequestSchedule::TakeArrivedBefore(std::chrono::steady_clock::time_point Cutoff)
{
    const std::lock_guard Lock(FLock);
    std::vector<TGatewayRequest> Old;
    for (size_t Index = 0; Index < FQueues.size();) {
        // A client's requests wait in the order they came: the old ones first.
        std::deque<TGatewayRequest>& Requests = FQueues[Index].Requests;
        while (!Requests.empty() && Requests.front().Arrived < Cutoff) {
            Old.push_back(std::move(Requests.front()));
            Requests.pop_front();
        }
        if (!Requests.empty()) {
            ++Index;
            continue;
        }
        // Index stays put after the erase, since the following queue slides into it, and FNext
        // shifts as in Forget.
        FQueues.erase(FQueues.begin() + static_cast<std::ptrdiff_t>(Index));
        if (Index < FNext)
            --FNext;
    }
    return Old;
}

std::optional<std::chrono::steady_clock::time_point> TRequestSchedule::OldestArrival() const
{
    const std::lock_guard Lock(FLock);
    std::optional<std::chrono::steady_clock::time_point> Oldest;
    // Only each queue's front is read: it is that client's oldest, since each client's requests
    // are in arrival order.
    for (const TQueue& Queue : FQueues)
        if (!Oldest || Queue.Requests.front().Arrived < *Oldest)
            Oldest = Queue.Requests.front().Arrived;
    return Oldest;
}

size_t TRequestSchedule::Waiting() const
{
    const std::lock_guard Lock(FLock);
    size_t Count = 0;
    for (const TQueue& Queue : FQueues)
        Count += Queue.Requests.size();
    return Count;
}

}  // namespace zelvo
