#pragma once
// TDeliveryChannel: one connection's way to the main thread. Its worker posts
// results (a finished transaction, a frame copy, a captured frame, the
// exception that ended it) and makes synchronous calls; the main thread runs
// them through TMainThreadDispatcher, in posting order.
//
// Life cycle as a connection uses it:
//     FChannel (member, made on the main thread)
//     open:   FWorker = FChannel.StartWorker([this] { Execute(); });
//     worker: FChannel.Post([this, T = std::move(T)] { ... });
//             FChannel.Synchronize([&] { ProcessRemoteTransaction(T); });
//     close:  stop the worker (flag, wake its waits), FChannel.JoinServing(FWorker);
// Destroy the channel only after its worker has ended (declare it before the
// std::thread member, or join in the destructor). Posts still queued after
// JoinServing are delivered later as usual, so their calls check the
// connection's state (a result arriving after closing is dropped there).

#include "modbus/delivery_call_p.h"
#include "modbus/main_thread_dispatcher.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <thread>

namespace rezidiz {

class TDeliveryChannel {
public:
    TDeliveryChannel();
    // Drops the calls still queued, unrun; their payloads are freed here. A
    // worker still waiting in Synchronize (a misuse: the worker must have
    // ended) is released with ERezIdizError "Internal error".
    ~TDeliveryChannel();

    TDeliveryChannel(const TDeliveryChannel&) = delete;
    TDeliveryChannel& operator=(const TDeliveryChannel&) = delete;

    // Any thread; never waits for the main thread. Queues Call behind every
    // call posted before it. Call, with its payload, is freed right after it
    // has run on the main thread, whether it returned or threw, or unrun when
    // the channel is destroyed first. If queuing fails (out of memory), Call
    // is freed and the exception passes to the caller.
    void Post(TDeliveryCall Call);

    // Worker thread. Queues Call like Post and waits until it has run on the
    // main thread, which serves it in its ordinary delivery and also while it
    // waits for this channel's worker in JoinServing. An exception thrown by
    // Call is rethrown here, on the worker, not handed to the exception
    // handler: the caller decides (the engine lets it end the worker). On the
    // main thread itself, Call simply runs at once.
    void Synchronize(TDeliveryCall Call);

    // Starts a worker thread running Body. The channel counts it as its
    // worker until Body has returned, which JoinServing relies on. An
    // exception escaping Body is posted to the main thread's exception
    // handler instead of ending the process.
    std::thread StartWorker(TDeliveryCall Body);

    // Main thread, while closing. Waits until the workers started by
    // StartWorker have ended, running meanwhile their synchronous calls (and
    // only those: posted calls stay queued for ordinary delivery, in order),
    // then joins Worker. So a worker blocked in Synchronize can always finish.
    // Called from inside one of this channel's synchronous calls it could
    // never return (the worker waits for that very call): it throws
    // std::system_error with std::errc::resource_deadlock_would_occur, as
    // std::thread::join does for the same mistake.
    void JoinServing(std::thread& Worker);

    // Calls waiting for delivery, posted and synchronous.
    size_t PendingCount() const;

private:
    friend class TMainThreadDispatcher;

    struct TItem {
        uint64_t Sequence = 0;
        TDeliveryCall Call;
        TMainThreadDispatcher::TSyncState* Sync = nullptr;  // null for a posted call
    };

    void RunWorker(TDeliveryCall& Body) noexcept;

    TMainThreadDispatcher& FDispatcher;
    std::deque<TItem> FQueue;  // guarded by the dispatcher's lock
    int32_t FWorkers = 0;      // guarded by the dispatcher's lock
};

}  // namespace rezidiz
