/*
 * Runs calls that worker threads post into delivery channels, on one main thread and in posting
 * order across every channel. Enqueue stamps each call with a global sequence number, counts it as
 * pending, wakes any WaitForPending sleeper and calls the installed wake-up at most once per
 * burst. DeliverPending then takes calls one at a time, oldest first, and runs each outside the
 * lock. Synchronous calls hand their result or exception back through a TSyncState that the
 * waiting worker owns. FLock guards the queues, the counters, the wake-up state and the
 * main-thread id.
 */
#include "modbus/main_thread_dispatcher.h"

#include "modbus/brief_spin_p.h"
#include "modbus/delivery_channel.h"
#include "modbus/exception_handler.h"

#include <algorithm>

namespace rezidiz {

// A function-local static, so the dispatcher is built on first use, and its constructor records
// the thread that makes that first call.
TMainThreadDispatcher& TMainThreadDispatcher::Instance()
{
    static TMainThreadDispatcher Dispatcher;
    return Dispatcher;
}

TMainThreadDispatcher::TMainThreadDispatcher() : FMainThread(std::this_thread::get_id()) {}

// Locks because SetMainThread may change FMainThread from another thread at the same time.
bool TMainThreadDispatcher::IsMainThread() const
{
    std::lock_guard Guard(FLock);
    return FMainThread == std::this_thread::get_id();
}

void TMainThreadDispatcher::SetMainThread()
{
    std::lock_guard Guard(FLock);
    FMainThread = std::this_thread::get_id();
}

// Swaps under the lock but calls the wake-up after unlocking, so a wake-up that calls back into
// the dispatcher does not block on the non-recursive FLock.
TMainThreadDispatcher::TWakeup TMainThreadDispatcher::SetWakeup(TWakeup Wakeup)
{
    TWakeup CallNow;
    {
        std::lock_guard Guard(FLock);
        std::swap(FWakeup, Wakeup);
        // The new wake-up has not been called yet, so nothing is outstanding for it; without this
        // reset an earlier outstanding flag would keep it silent.
        FWakeupOutstanding = false;
        // Calls already queued would otherwise wait for the next post before anything wakes the
        // loop.
        if (FWakeup && FPending > 0) {
            FWakeupOutstanding = true;
            CallNow = FWakeup;
        }
    }
    CallWakeup(CallNow);
    return Wakeup;
}

size_t TMainThreadDispatcher::DeliverPending()
{
    uint64_t Limit;
    {
        std::lock_guard Guard(FLock);
        // Cleared first, so a post that arrives during this round calls the wake-up again rather
        // than relying on this round to see it.
        FWakeupOutstanding = false;
        // Snapshot of the next sequence number: only calls stamped below it run this round. With
        // FNextSequence at 10, calls 0 to 9 run, and a call posted meanwhile as 10 waits.
        Limit = FNextSequence;
    }
    size_t Count = 0;
    for (;;) {
        // One call at a time, looked up afresh: a call may destroy a channel
        // (and so drop its other calls) or post new ones.
        TDeliveryChannel::TItem Item;
        const TDeliveryChannel* From = nullptr;
        {
            std::lock_guard Guard(FLock);
            TDeliveryChannel* Oldest = nullptr;
            // Each channel's queue is in rising sequence order, because Enqueue appends under the
            // lock with an ever-growing number. So the smallest front across all channels is the
            // oldest call overall.
            for (TDeliveryChannel* Channel : FChannels) {
                if (Channel->FQueue.empty() || Channel->FQueue.front().Sequence >= Limit)
                    continue;
                if (!Oldest || Channel->FQueue.front().Sequence < Oldest->FQueue.front().Sequence)
                    Oldest = Channel;
            }
            if (!Oldest)
                break;
            // The item is moved out and popped under the same lock that found it; the call then
            // runs with the lock released.
            Item = std::move(Oldest->FQueue.front());
            Oldest->FQueue.pop_front();
            --FPending;
            // The channel is put into FServing under the same lock that took the call, so no
            // moment exists when the call is off the queue but not marked as running.
            if (Item.Sync)
                FServing.push_back(Oldest);
            From = Oldest;
        }
        if (Item.Sync)
            RunSynchronous(From, Item.Call, *Item.Sync);
        else
            RunPosted(Item.Call);
        ++Count;
    }
    return Count;
}

bool TMainThreadDispatcher::HasPending() const
{
    std::lock_guard Guard(FLock);
    return FPending > 0;
}

bool TMainThreadDispatcher::WaitForPending(std::chrono::steady_clock::time_point Deadline)
{
    // Reads only atomics, so the spin can test it without FLock; under wait_until the lock is
    // held.
    const auto Ready = [this] { return FPending > 0 || FWoken; };
    // Rounded up, so a deadline 300 ns away counts as 1 µs left rather than 0.
    const auto Left = std::chrono::ceil<std::chrono::microseconds>(Deadline - std::chrono::steady_clock::now());
    // The spin happens only while a result is awaited and time is left, and never longer than
    // AwaitedResultSpin.
    if (FAwaited > 0 && Left.count() > 0 && SpinBriefly(Ready, std::min(Left, AwaitedResultSpin))) {
        std::lock_guard Guard(FLock);
        // Consumes the Wake, so one Wake ends one wait, not every later one.
        FWoken = false;
        return true;
    }
    std::unique_lock Guard(FLock);
    // The predicate form copes with spurious wake-ups and returns the predicate's value when the
    // deadline passes.
    const bool Arrived = FWorkArrived.wait_until(Guard, Deadline, Ready);
    FWoken = false;
    return Arrived;
}

void TMainThreadDispatcher::Wake()
{
    TWakeup Wakeup;
    {
        std::lock_guard Guard(FLock);
        // Set under the lock before notifying, so a waiter testing Ready under FLock cannot miss
        // it between its test and its sleep.
        FWoken = true;
        if (FWakeup && !FWakeupOutstanding) {
            FWakeupOutstanding = true;
            Wakeup = FWakeup;
        }
    }
    FWorkArrived.notify_all();
    CallWakeup(Wakeup);
}

void TMainThreadDispatcher::Enqueue(TDeliveryChannel& Channel, TDeliveryCall&& Call, TSyncState* Sync)
{
    TWakeup Wakeup;
    {
        std::lock_guard Guard(FLock);
        // The sequence number is taken and advanced in the same locked step as the push. This
        // keeps queue order and sequence order identical.
        Channel.FQueue.push_back(TDeliveryChannel::TItem{FNextSequence, std::move(Call), Sync});
        ++FNextSequence;
        ++FPending;
        // A wake-up is called only when none is outstanding, so a burst of posts before the next
        // DeliverPending costs one call.
        if (FWakeup && !FWakeupOutstanding) {
            FWakeupOutstanding = true;
            Wakeup = FWakeup;
        }
    }
    FWorkArrived.notify_all();
    CallWakeup(Wakeup);
}

void TMainThreadDispatcher::RunSynchronous(const TDeliveryChannel* Channel, TDeliveryCall& Call, TSyncState& Sync)
{
    try {
        Call();
    } catch (...) {
        // The exception is kept for the waiting worker rather than sent to HandleException, as
        // posted calls' exceptions are.
        Sync.Error = std::current_exception();
    }
    // Reset runs before Done is set, so the call is finished with before the worker is released.
    Call.Reset();
    {
        std::lock_guard Guard(FLock);
        // The channel may be gone by now (its destructor removed it); only
        // the pointer value is compared.
        auto It = std::find(FServing.begin(), FServing.end(), Channel);
        // Only the first match is erased, one entry per synchronous call taken.
        if (It != FServing.end())
            FServing.erase(It);
        // From here on the worker may return and Sync vanish with its stack.
        Sync.Done = true;
    }
    // Notified after unlocking; Sync is not touched past the locked block, because the worker may
    // already have returned.
    FCallDone.notify_all();
}

void TMainThreadDispatcher::RunPosted(TDeliveryCall& Call)
{
    try {
        Call();
    } catch (...) {
        HandleException(std::current_exception());
    }
    Call.Reset();
}

void TMainThreadDispatcher::CallWakeup(const TWakeup& Wakeup)
{
    if (Wakeup)
        Wakeup();
}

}  // namespace rezidiz
