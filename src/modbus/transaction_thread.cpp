// The worker's life: creation, its queue, stopping, the choice of loop, and
// what it posts to the main thread.

#include "modbus/transaction_thread_p.h"

#include "modbus/client.h"
#include "modbus/connection.h"
#include "modbus/connection_internals_p.h"
#include "modbus/errors.h"
#include "modbus/main_thread_dispatcher.h"
#include "modbus/transaction.h"

#include <algorithm>
#include <chrono>

namespace rezidiz {

// The buffers are initialised before the worker starts in the body, because Execute may use them
// as soon as the thread runs.
TTransactionThread::TTransactionThread(TModbusConnection& AConnection)
    : FConnection(AConnection),
      FSession(AConnection.FSession),
      FInterimBufferSize(AConnection.InterimBufferSize()),
      FInputBuffer(std::make_unique<uint8_t[]>(static_cast<size_t>(FInterimBufferSize))),
      FOutputBuffer(std::make_unique<uint8_t[]>(static_cast<size_t>(FInterimBufferSize)))
{
    FThread = FConnection.FInternals->InternalWindow.StartWorker([this] { Execute(); });
}

TTransactionThread::~TTransactionThread()
{
    // The worker is stopped and joined first, so nothing takes from the queue while it is emptied.
    // The awaited count then drops by the number still queued (3 left gives AddAwaited(-3)), which
    // balances the AddAwaited(1) of each Enqueue.
    WaitFor();
    std::deque<std::unique_ptr<TModbusTransaction>> Dropped;
    {
        std::lock_guard Guard(FQueueLock);
        Dropped.swap(FTransactionQueue);
        FQueued = 0;
    }
    TMainThreadDispatcher::Instance().AddAwaited(-static_cast<int>(Dropped.size()));
}

void TTransactionThread::WaitFor()
{
    Terminate();
    // A thread already joined is not joinable, so a later WaitFor, such as the destructor's after
    // an explicit call, only sets the flag again.
    if (FThread.joinable())
        FConnection.FInternals->InternalWindow.JoinServing(FThread);
}

void TTransactionThread::Terminate()
{
    {
        std::lock_guard Guard(FQueueLock);
        // Setting the flag under FQueueLock means a waiter in Sleep or SleepUntil cannot test its
        // predicate and then miss this notify.
        FTerminated = true;
    }
    FEvent.notify_all();
}

void TTransactionThread::Enqueue(std::unique_ptr<TModbusTransaction> Transaction)
{
    {
        std::lock_guard Guard(FQueueLock);
        FTransactionQueue.push_back(std::move(Transaction));
        FQueued = FTransactionQueue.size();
        // Under the lock: counted before the worker can take it.
        TMainThreadDispatcher::Instance().AddAwaited(1);
    }
    FEvent.notify_all();
}

// A null Client drops every queued transaction. Otherwise only those whose Originator is that
// client are dropped, and the rest keep their order. The dropped ones are freed when Dropped goes
// out of scope at return, after the lock is released.
void TTransactionThread::DiscardPendingTransactions(const TModbusClient* Client)
{
    std::deque<std::unique_ptr<TModbusTransaction>> Dropped;
    {
        std::lock_guard Guard(FQueueLock);
        if (!Client) {
            Dropped.swap(FTransactionQueue);
        } else {
            for (auto It = FTransactionQueue.begin(); It != FTransactionQueue.end();) {
                if ((*It)->Originator == Client) {
                    Dropped.push_back(std::move(*It));
                    It = FTransactionQueue.erase(It);
                } else {
                    ++It;
                }
            }
        }
        FQueued = FTransactionQueue.size();
    }
    TMainThreadDispatcher::Instance().AddAwaited(-static_cast<int>(Dropped.size()));
    // Freed here, outside the lock.
}

uint32_t TTransactionThread::CountPendingTransactions(const TModbusClient* Client) const
{
    std::lock_guard Guard(FQueueLock);
    if (!Client)
        return static_cast<uint32_t>(FTransactionQueue.size());
    // A client's transactions are counted by server address, so every queued transaction for that
    // address is included, whichever client queued it.
    const uint8_t Address = Client->ServerAddress();
    return static_cast<uint32_t>(std::count_if(FTransactionQueue.begin(), FTransactionQueue.end(),
                                               [Address](const auto& T) { return T->Info.Address == Address; }));
}

void TTransactionThread::Execute() noexcept
{
    // Attach comes first so the priority holds for the whole loop. Every exception is caught
    // below, so Detach is reached on each path.
    FConnection.FInternals->ThreadPriority.Attach();
    try {
        switch (FConnection.ConnectionMode()) {
        case cmClient:
            ClientExecute();
            break;
        case cmServer:
            ServerExecute();
            break;
        case cmMonitor:
            MonitorExecute();
            break;
        default:
            // An unknown mode is reported through the catch below, like any other failure of the
            // worker.
            RaiseError(msg::InternalError);
        }
    } catch (...) {
        HandleThreadException(std::current_exception());
    }
    FConnection.FInternals->ThreadPriority.Detach();
}

void TTransactionThread::HandleThreadException(std::exception_ptr E)
{
    // Once the connection stops the worker, the port is cancelled under it:
    // what fails then is the stopping, not the line.
    if (Terminated())
        return;
    try {
        // The posted call carries the exception and FSession, which was taken at construction, so
        // the main thread delivers it for the session the worker belonged to.
        FConnection.FInternals->InternalWindow.Post(
            [Connection = &FConnection, E, Session = FSession] { Connection->DeliverThreadException(E, Session); });
    } catch (...) {
        // Out of memory while reporting: the worker ends unreported and the
        // connection stays open until it is closed.
    }
}

void TTransactionThread::PostFrameData(const uint8_t* Data, int32_t Size, bool Sent)
{
    if (Size <= 0)
        return;
    // Whether a handler is assigned is checked now, so a handler assigned after this frame never
    // sees it. The bytes are copied into the posted call because the worker reuses its buffers.
    const bool Wanted = Sent ? static_cast<bool>(FConnection.OnFrameSend)
                             : static_cast<bool>(FConnection.OnFrameReceive);
    if (!Wanted)
        return;
    FConnection.FInternals->InternalWindow.Post(
        [Connection = &FConnection, Copy = TFrameData(Data, Data + Size), Sent] {
            Connection->DeliverFrameData(Copy, Sent);
        });
}

void TTransactionThread::PostFrameRecord(const uint8_t* Data, int32_t Size, bool Sent, const TModbusTransaction* T)
{
    // With no bytes but a transaction, a record is still posted, carrying only the time, direction
    // and transaction ids.
    if ((Size <= 0 && !T) || !FConnection.OnFrameRecord)
        return;
    TFrameRecord Record;
    Record.Time = std::chrono::system_clock::now();
    Record.SteadyTime = std::chrono::steady_clock::now();
    if (Size > 0) {
        Record.Data.assign(Data, Data + Size);
        // The header is read at once, before the next exchange replaces what the device keeps as
        // its last MBAP header.
        Record.Mbap = FConnection.FDevice->LastMbapHeader(Sent);
    }
    Record.Sent = Sent;
    if (T) {
        Record.TransactionID = T->Info.ID;
        Record.Attempt = T->Info.Retries;
    }
    FConnection.FInternals->InternalWindow.Post(
        [Connection = &FConnection, Record = std::move(Record)] { Connection->DeliverFrameRecord(Record); });
}

void TTransactionThread::RunOnMainThread(const std::function<void()>& Call)
{
    // The call is skipped once the worker is terminated. TDepth raises FSynchronousDepth for the
    // duration of Call and lowers it again even if Call throws.
    FConnection.FInternals->InternalWindow.Synchronize([this, &Call] {
        if (Terminated())
            return;
        struct TDepth {
            int32_t& Depth;
            explicit TDepth(int32_t& ADepth) : Depth(ADepth) { ++Depth; }
            ~TDepth() { --Depth; }
        } Depth(FConnection.FSynchronousDepth);
        Call();
    });
}

void TTransactionThread::SleepUntil(std::chrono::steady_clock::time_point Until)
{
    std::unique_lock Guard(FQueueLock);
    // Only Terminate ends this wait early. A notify from Enqueue finds the predicate false, so the
    // wait goes on until Until.
    FEvent.wait_until(Guard, Until, [this] { return FTerminated.load(); });
}

int32_t TTransactionThread::ReceiveFrame(TReadRule& Rule)
{
    const int32_t Size = FConnection.ReceiveFrame(FInputBuffer.get(), FInterimBufferSize, Rule);
    // The time is kept only when the read ended on a recognised frame. Raw bytes clear it, and a
    // read that returned nothing leaves it as it was.
    if (Rule.EndedAsFrame)
        FEarlyFrameEndAt = std::chrono::steady_clock::now();
    else if (Size > 0)
        FEarlyFrameEndAt.reset();
    return Size;
}

void TTransactionThread::KeepInterFrameGap()
{
    if (!FEarlyFrameEndAt)
        return;
    // A device that needs no line silence skips the gap. With no device at all, the gap is still
    // kept.
    if (FConnection.FDevice && !FConnection.FDevice->NeedsLineSilence()) {
        FEarlyFrameEndAt.reset();
        return;
    }
    // The mark is used once either way. For example, with the frame end at t and a gap of 1750 µs,
    // the worker sleeps until t + 1.75 ms unless that time has already passed.
    const auto Until = *FEarlyFrameEndAt + std::chrono::microseconds(FConnection.InterFrameGap());
    FEarlyFrameEndAt.reset();
    if (std::chrono::steady_clock::now() < Until)
        SleepUntil(Until);
}

void TTransactionThread::Sleep(uint32_t Milliseconds)
{
    // A delay of 0 is none: a timed wait, even one already expired, goes to
    // the kernel and cost a tenth of a millisecond on every exchange.
    if (Milliseconds == 0)
        return;
    std::unique_lock Guard(FQueueLock);
    // As in SleepUntil, only termination cuts the delay short.
    FEvent.wait_for(Guard, std::chrono::milliseconds(Milliseconds), [this] { return FTerminated.load(); });
}

}  // namespace rezidiz
