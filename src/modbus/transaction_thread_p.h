#pragma once
// TTransactionThread: the worker of an open connection. It owns the serial
// line and runs one of three loops, chosen by the connection's mode:
// - client: takes queued transactions in order, sends each, waits for and
//   classifies the reply, retries as configured and hands the finished
//   transaction to the main thread;
// - server: receives requests, lets the registered servers answer them on the
//   main thread and sends the reply;
// - monitor: only listens, and reports every decoded frame to the main thread.
// Everything it reports travels through the connection's delivery channel.

#include "modbus/serial_port.h"
#include "modbus/types.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace rezidiz {

class TModbusBuffer;
class TModbusClient;
class TModbusConnection;
class TModbusTransaction;

class TTransactionThread {
public:
    // Called by the connection as the last step of opening; the thread
    // starts at once.
    explicit TTransactionThread(TModbusConnection& AConnection);
    // Stops the thread and waits for it, serving its calls on the main thread
    // meanwhile; transactions still queued are freed without any event. The
    // connection cancels the port's pending wait before, so this never waits
    // for the line.
    ~TTransactionThread();

    TTransactionThread(const TTransactionThread&) = delete;
    TTransactionThread& operator=(const TTransactionThread&) = delete;

    // Asks the loop to end and wakes its waits (not the port's).
    void Terminate();
    // Stops the thread and waits until it has ended, serving its calls on the
    // main thread meanwhile. The connection stays usable for the worker until
    // this returns.
    void WaitFor();
    bool Terminated() const { return FTerminated; }

    // Appends to the client queue and wakes the loop.
    void Enqueue(std::unique_ptr<TModbusTransaction> Transaction);
    // Frees the queued transactions of Client (all with null) without events.
    void DiscardPendingTransactions(const TModbusClient* Client);
    // Queued transactions addressed to Client's server address (all with null).
    uint32_t CountPendingTransactions(const TModbusClient* Client) const;

    // On the worker: pauses, but no longer than until the thread is stopped.
    void Sleep(uint32_t Milliseconds);
    void SleepUntil(std::chrono::steady_clock::time_point Until);

private:
    void Execute() noexcept;
    void HandleThreadException(std::exception_ptr E);

    void ClientExecute();
    std::unique_ptr<TModbusTransaction> WaitForTransaction();
    void RunTransaction(TModbusTransaction& T);
    void ReceiveReply(TModbusTransaction& T, int32_t QuerySize);
    TServerReply ClassifyReply(TModbusTransaction& T, int32_t ReplySize);

    // Reads one frame under Rule and notes when a frame ended early.
    int32_t ReceiveFrame(TReadRule& Rule);
    // A frame that ended without the silence after it: the next send waits
    // until the line has been silent for the gap every device needs.
    void KeepInterFrameGap();

    void ServerExecute();
    void MonitorExecute();
    // Monitor: whether Size bytes heard are one sound frame (into Frame).
    bool Decodes(const uint8_t* Data, int32_t Size, TModbusBuffer& Frame) const;
    // Monitor: Size bytes heard as one piece: a captured frame, or an
    // invalid-frame notice.
    void HandOnHeard(const uint8_t* Data, int32_t Size, TModbusBuffer& Frame);
    // Monitor: what was left before silence, as one piece, or as damage and
    // a frame of unknown length after it.
    void HandOnHeardRest(const uint8_t* Data, int32_t Size, TModbusBuffer& Frame);
    void PostCapturedFrame(TModbusBuffer& Buffer);

    // A copy of Size bytes for OnFrameSend / OnFrameReceive, made only while
    // the event has a handler.
    void PostFrameData(const uint8_t* Data, int32_t Size, bool Sent);
    // A TFrameRecord for OnFrameRecord, stamped now, made only while the
    // event has a handler. T is the client transaction on the line, if any;
    // an empty read is recorded only within one (a silent attempt).
    void PostFrameRecord(const uint8_t* Data, int32_t Size, bool Sent, const TModbusTransaction* T);
    // Runs Call on the main thread and waits for it; skipped once the thread
    // is stopping, when the connection is already closing.
    void RunOnMainThread(const std::function<void()>& Call);

    TModbusConnection& FConnection;
    const uint64_t FSession;
    mutable std::mutex FQueueLock;
    std::condition_variable FEvent;  // queue changes and stopping
    std::deque<std::unique_ptr<TModbusTransaction>> FTransactionQueue;
    // The queue's length, kept under FQueueLock, for a wait that spins
    // without the lock.
    std::atomic<size_t> FQueued{0};
    std::atomic<bool> FTerminated{false};
    const int32_t FInterimBufferSize;
    std::unique_ptr<uint8_t[]> FInputBuffer;
    std::unique_ptr<uint8_t[]> FOutputBuffer;
    // Server mode: the request being answered on the main thread.
    TModbusTransaction* FRemoteTransaction = nullptr;
    // When the last frame that ended early was complete; none after a read
    // that ended by silence.
    std::optional<std::chrono::steady_clock::time_point> FEarlyFrameEndAt;
    std::thread FThread;  // last: it starts once everything else is ready
};

}  // namespace rezidiz
