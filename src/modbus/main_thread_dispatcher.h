#pragma once
// TMainThreadDispatcher: the main thread's side of delivery, one per process.
// Workers post calls into TDeliveryChannels; the dispatcher wakes the main
// thread and runs those calls there, in posting order across all channels.
//
// Whatever event loop the program runs drives it:
// - the library's own loop (event_loop.h) sleeps in WaitForPending and calls
//   DeliverPending; the command-line tool and the tests use it;
// - a GUI loop installs a wake-up (SetWakeup) that queues a call of
//   DeliverPending onto its own thread, e.g. with Qt:
//       Dispatcher.SetWakeup([] {
//           QMetaObject::invokeMethod(qApp, [] {
//               rezidiz::TMainThreadDispatcher::Instance().DeliverPending();
//           }, Qt::QueuedConnection);
//       });
//
// The main thread is the thread that delivers. The dispatcher takes the
// thread that first uses it (creating a channel uses it) for the main thread;
// SetMainThread names another. It matters for one thing only: a synchronous
// call made on the main thread runs at once instead of being queued.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rezidiz {

class TDeliveryCall;
class TDeliveryChannel;

class TMainThreadDispatcher {
public:
    using TWakeup = std::function<void()>;

    static TMainThreadDispatcher& Instance();

    TMainThreadDispatcher(const TMainThreadDispatcher&) = delete;
    TMainThreadDispatcher& operator=(const TMainThreadDispatcher&) = delete;

    bool IsMainThread() const;
    // Makes the calling thread the main thread.
    void SetMainThread();

    // Installs the wake-up (an empty one removes it) and returns the one it
    // replaces. The wake-up is called on the posting thread, with no lock
    // held, when a call arrives while no wake-up is outstanding; the next
    // DeliverPending ends the outstanding one. So a burst of posts costs one
    // wake-up, and no post is left without one. If calls are already waiting,
    // the new wake-up is called at once.
    TWakeup SetWakeup(TWakeup Wakeup);

    // Main thread. Runs every call that was posted before it began, oldest
    // first, and returns how many ran. An exception escaping a posted call
    // goes to HandleException (exception_handler.h); delivery goes on. Calls
    // posted meanwhile wait for the next round, so a busy worker cannot keep
    // it from returning. Calls may re-enter it (e.g. through ProcessMessages).
    size_t DeliverPending();

    // Whether any call waits for delivery.
    bool HasPending() const;

    // Main thread. Sleeps until a call is waiting, Wake() is called or
    // Deadline passes; returns false when only the deadline ended it. While
    // a result is awaited (see AddAwaited) it spins for a moment before it
    // sleeps: a reply on a fast line is often that close, and a wake-up from
    // sleep costs more than the whole exchange there.
    bool WaitForPending(std::chrono::steady_clock::time_point Deadline);

    // Any thread. Counts results that workers will post soon (a request
    // queued or on the line): Delta +1 when one is taken on, -1 once it has
    // been posted or dropped.
    void AddAwaited(int Delta) { FAwaited.fetch_add(Delta); }
    // How many are awaited now.
    int Awaited() const { return FAwaited; }

    // Any thread. Ends a WaitForPending (or the next one) and calls the
    // wake-up, so a loop re-checks a condition that no delivered call changed.
    void Wake();

private:
    friend class TDeliveryChannel;

    // What a worker waiting in Synchronize shares with the main thread; it
    // lives on the worker's stack.
    struct TSyncState {
        bool Done = false;
        std::exception_ptr Error;
    };

    TMainThreadDispatcher();

    void Enqueue(TDeliveryChannel& Channel, TDeliveryCall&& Call, TSyncState* Sync);
    // Runs a synchronous call taken off Channel's queue and releases its
    // worker. The caller has put Channel into FServing.
    void RunSynchronous(const TDeliveryChannel* Channel, TDeliveryCall& Call, TSyncState& Sync);
    static void RunPosted(TDeliveryCall& Call);
    void CallWakeup(const TWakeup& Wakeup);

    mutable std::mutex FLock;                   // guards this and every channel's queue
    std::condition_variable FWorkArrived;       // the main thread waits on it
    std::condition_variable FCallDone;          // workers in Synchronize wait on it
    std::vector<TDeliveryChannel*> FChannels;   // every live channel
    std::vector<const TDeliveryChannel*> FServing;  // channels whose synchronous call runs now
    uint64_t FNextSequence = 0;
    // Changed under FLock; atomic so that a waiter may spin on them without it.
    std::atomic<size_t> FPending{0};
    bool FWakeupOutstanding = false;
    std::atomic<bool> FWoken{false};
    std::atomic<int> FAwaited{0};
    TWakeup FWakeup;
    std::thread::id FMainThread;
};

}  // namespace rezidiz
