/*
 * Every field touched here is guarded by the dispatcher's single lock: the queue, the worker
 * count, and the dispatcher's channel, serving and pending lists. Waits use its FCallDone and
 * FWorkArrived condition variables. Post and Synchronize both enqueue through the dispatcher, and
 * Synchronize then blocks on a sync state held on its own stack until the main thread marks it
 * done. StartWorker counts a worker before its thread exists. JoinServing serves only synchronous
 * items until that count falls to zero, so it cannot miss a worker that has not yet begun.
 */
#include "modbus/delivery_channel.h"

#include "modbus/errors.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace rezidiz {

TDeliveryChannel::TDeliveryChannel() : FDispatcher(TMainThreadDispatcher::Instance())
{
    std::lock_guard Guard(FDispatcher.FLock);
    FDispatcher.FChannels.push_back(this);
}

TDeliveryChannel::~TDeliveryChannel()
{
    // The queue is swapped out under the lock and its size taken off FPending, so the dispatcher
    // no longer sees the dropped calls.
    std::deque<TItem> Dropped;
    {
        std::lock_guard Guard(FDispatcher.FLock);
        std::erase(FDispatcher.FChannels, this);
        std::erase(FDispatcher.FServing, this);
        Dropped.swap(FQueue);
        FDispatcher.FPending -= Dropped.size();
    }
    std::vector<TMainThreadDispatcher::TSyncState*> Waiting;
    for (TItem& Item : Dropped) {
        if (Item.Sync)
            Waiting.push_back(Item.Sync);
    }
    // Payloads are freed outside the lock: their destructors may post or
    // deliver themselves.
    Dropped.clear();
    // Each sync state lives on a waiting worker's stack. Setting Error and Done under the lock,
    // then notifying, lets that Synchronize return by rethrowing.
    if (Waiting.empty())
        return;
    {
        std::lock_guard Guard(FDispatcher.FLock);
        for (TMainThreadDispatcher::TSyncState* Sync : Waiting) {
            Sync->Error = std::make_exception_ptr(ERezIdizError(msg::InternalError));
            Sync->Done = true;
        }
    }
    FDispatcher.FCallDone.notify_all();
}

void TDeliveryChannel::Post(TDeliveryCall Call)
{
    FDispatcher.Enqueue(*this, std::move(Call), nullptr);
}

void TDeliveryChannel::Synchronize(TDeliveryCall Call)
{
    // A local reference: once the call is queued, this channel is not
    // touched again (a misbehaving owner may destroy it meanwhile).
    TMainThreadDispatcher& Dispatcher = FDispatcher;
    if (Dispatcher.IsMainThread()) {
        Call();
        return;
    }
    // Sync stays valid while queued because this function does not return until Done is set.
    TMainThreadDispatcher::TSyncState Sync;
    Dispatcher.Enqueue(*this, std::move(Call), &Sync);
    std::exception_ptr Error;
    {
        std::unique_lock Guard(Dispatcher.FLock);
        Dispatcher.FCallDone.wait(Guard, [&Sync] { return Sync.Done; });
        Error = Sync.Error;
    }
    if (Error)
        std::rethrow_exception(Error);
}

std::thread TDeliveryChannel::StartWorker(TDeliveryCall Body)
{
    {
        std::lock_guard Guard(FDispatcher.FLock);
        // Counted before the thread starts so JoinServing cannot see zero workers while this one
        // is yet to run; the catch undoes the count if the thread cannot be created.
        ++FWorkers;
    }
    try {
        return std::thread([this, Body = std::move(Body)]() mutable { RunWorker(Body); });
    } catch (...) {
        std::lock_guard Guard(FDispatcher.FLock);
        --FWorkers;
        throw;
    }
}

void TDeliveryChannel::RunWorker(TDeliveryCall& Body) noexcept
{
    try {
        Body();
    } catch (...) {
        try {
            Post([Error = std::current_exception()] { std::rethrow_exception(Error); });
        } catch (...) {
            // Out of memory while reporting: the exception is lost, the
            // process lives on.
        }
    }
    // The payload is freed while the worker still counts as running.
    Body.Reset();
    TMainThreadDispatcher& Dispatcher = FDispatcher;
    {
        std::lock_guard Guard(Dispatcher.FLock);
        --FWorkers;
    }
    // The channel may be destroyed from here on; the dispatcher lives on.
    Dispatcher.FWorkArrived.notify_all();
}

void TDeliveryChannel::JoinServing(std::thread& Worker)
{
    {
        std::lock_guard Guard(FDispatcher.FLock);
        // This channel is listed as serving only while one of its synchronous calls runs, so
        // waiting here would wait on that very call.
        if (std::find(FDispatcher.FServing.begin(), FDispatcher.FServing.end(), this) != FDispatcher.FServing.end())
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    }
    for (;;) {
        TItem Item;
        {
            std::unique_lock Guard(FDispatcher.FLock);
            auto IsSync = [](const TItem& Queued) { return Queued.Sync != nullptr; };
            // Wakes for a queued synchronous call or when no worker is left; posted calls stay in
            // place, so ordinary delivery keeps their order.
            FDispatcher.FWorkArrived.wait(Guard, [&] {
                return FWorkers == 0 || std::any_of(FQueue.begin(), FQueue.end(), IsSync);
            });
            auto It = std::find_if(FQueue.begin(), FQueue.end(), IsSync);
            // No synchronous call is queued and no worker is left, so serving ends.
            if (It == FQueue.end())
                break;
            Item = std::move(*It);
            FQueue.erase(It);
            --FDispatcher.FPending;
            // Listed as serving while the call runs, which is what the deadlock check above looks
            // for.
            FDispatcher.FServing.push_back(this);
        }
        FDispatcher.RunSynchronous(this, Item.Call, *Item.Sync);
    }
    if (Worker.joinable())
        Worker.join();
}

size_t TDeliveryChannel::PendingCount() const
{
    std::lock_guard Guard(FDispatcher.FLock);
    return FQueue.size();
}

}  // namespace rezidiz
