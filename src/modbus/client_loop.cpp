// The client loop of the worker: one queued transaction at a time, with its
// attempts, the reply loop and the classification of what came back.

#include "modbus/brief_spin_p.h"
#include "modbus/connection.h"
#include "modbus/connection_internals_p.h"
#include "modbus/errors.h"
#include "modbus/frame_end.h"
#include "modbus/frame_length.h"
#include "modbus/main_thread_dispatcher.h"
#include "modbus/transaction.h"
#include "modbus/transaction_thread_p.h"

#include <chrono>
#include <cstring>
#include <optional>

namespace rezidiz {

void TTransactionThread::ClientExecute()
{
    while (std::unique_ptr<TModbusTransaction> T = WaitForTransaction()) {
        // Once its result is posted (or the attempt ends in an exception),
        // the main thread waits for this one no more.
        struct TPosted {
            ~TPosted() { TMainThreadDispatcher::Instance().AddAwaited(-1); }
        } Posted;
        RunTransaction(*T);
        // A broadcast that is not custom has no result to deliver.
        if (T->Info.Address == 0 && !T->Custom)
            continue;
        FConnection.FInternals->InternalWindow.Post([Connection = &FConnection, T = std::move(T), Session = FSession] {
            Connection->DeliverTransaction(*T, Session);
        });
    }
}

std::unique_ptr<TModbusTransaction> TTransactionThread::WaitForTransaction()
{
    // A caller that reads back to back sends its next request as soon as
    // the last result has reached it: a moment's spin saves the wake-up.
    SpinBriefly([this] { return FTerminated || FQueued > 0; });
    std::unique_lock Guard(FQueueLock);
    FEvent.wait(Guard, [this] { return FTerminated || !FTransactionQueue.empty(); });
    if (FTerminated)
        return nullptr;
    std::unique_ptr<TModbusTransaction> T = std::move(FTransactionQueue.front());
    FTransactionQueue.pop_front();
    FQueued = FTransactionQueue.size();
    return T;
}

void TTransactionThread::RunTransaction(TModbusTransaction& T)
{
    T.Info.Retries = 0;
    T.Info.LateDropped = 0;
    T.Info.Outcomes.clear();
    const int32_t QuerySize = FConnection.EncodeFrame(T.QueryBuffer(), FOutputBuffer.get(), FInterimBufferSize);
    const bool AwaitsReply = T.Info.Address != 0 || T.Custom;
    for (;;) {
        T.Info.Reply = srNone;
        ++T.Info.Retries;
        PostFrameData(FOutputBuffer.get(), QuerySize, true);
        KeepInterFrameGap();
        if (FConnection.PurgeBuffers(true, false) > 0)
            ++T.Info.LateDropped;
        FConnection.SendFrame(FOutputBuffer.get(), QuerySize);
        PostFrameRecord(FOutputBuffer.get(), QuerySize, true, &T);
        if (AwaitsReply) {
            ReceiveReply(T, QuerySize);
        } else {
            Sleep(FConnection.TurnaroundDelay());
            T.Info.Reply = srNormalReply;
        }
        T.Info.Outcomes.push_back(T.Info.Reply);
        Sleep(FConnection.RefetchDelay());
        if (T.Info.Reply != srNone && T.Info.Reply != srInvalidFrame)
            return;
        // Read anew: a change made meanwhile counts from this attempt on.
        if (T.Info.Retries >= FConnection.MaxRetries() || Terminated())
            return;
    }
}

void TTransactionThread::ReceiveReply(TModbusTransaction& T, int32_t QuerySize)
{
    using std::chrono::milliseconds;
    using TClock = std::chrono::steady_clock;
    uint8_t* const Input = FInputBuffer.get();
    // The attempt's receive timeout runs from the request: frames for other
    // servers, however many, do not extend it.
    // A timeout of 0 waits without end: no deadline.
    const uint32_t Timeout = FConnection.ReceiveTimeout();
    const bool Limited = Timeout > 0;
    const TClock::time_point Deadline = TClock::now() + milliseconds(Timeout);
    const bool Echoed = FConnection.EchoQueryBeforeReply();
    std::optional<TFrameEnd> FrameEnd;
    // A stream has no silence worth the name (TCP joins and splits segments
    // as it likes): there the frame's length always ends it.
    const bool Stream = FConnection.FDevice && !FConnection.FDevice->NeedsLineSilence();
    if (FConnection.EarlyFrameEnd() || Stream) {
        TModbusBuffer& Query = T.QueryBuffer();
        FrameEnd = TFrameEnd::ForReply(FConnection.TransmissionMode(),
                                       ShapeOfRequest(Query.StartPtr(), Query.Size()), Echoed);
    }
    bool Unmatched = false;
    const auto Read = [&]() -> int32_t {
        TReadRule Rule;
        Rule.FrameEnd = FrameEnd ? &*FrameEnd : nullptr;
        if (Limited) {
            const auto Left = std::chrono::ceil<milliseconds>(Deadline - TClock::now());
            // Time is up: nothing more belongs to this attempt.
            if (Left.count() <= 0)
                return -1;
            Rule.Total = Left;
        }
        const int32_t Size = ReceiveFrame(Rule);
        Unmatched = Rule.Unmatched;
        return Size;
    };
    for (;;) {
        int32_t Size = Read();
        // A two-wire line hands our own request back before the reply.
        if (Echoed && Size >= QuerySize &&
            std::memcmp(Input, FOutputBuffer.get(), static_cast<size_t>(QuerySize)) == 0) {
            if (Size == QuerySize) {
                Size = Read();
            } else {
                std::memmove(Input, Input + QuerySize, static_cast<size_t>(Size - QuerySize));
                Size -= QuerySize;
            }
        }
        if (Size < 0) {
            // As for a silent server.
            T.Info.Reply = srNone;
            return;
        }
        PostFrameData(Input, Size, false);
        PostFrameRecord(Input, Size, false, &T);
        // The transport saw that it answers another request: counted, and
        // the wait for this one goes on.
        if (Unmatched) {
            T.Info.Outcomes.push_back(srUnmatchedReply);
            continue;
        }
        T.Info.Reply = ClassifyReply(T, Size);
        // Another server's reply: keep listening within this attempt.
        if (T.Info.Reply != srUnexpectedReply)
            return;
        T.Info.Outcomes.push_back(srUnexpectedReply);
    }
}

TServerReply TTransactionThread::ClassifyReply(TModbusTransaction& T, int32_t ReplySize)
{
    if (ReplySize == 0)
        return srNone;
    TModbusBuffer& Reply = T.ReplyBuffer();
    TModbusBuffer& Query = T.QueryBuffer();
    if (!FConnection.DecodeFrame(FInputBuffer.get(), Reply, ReplySize))
        return srInvalidFrame;
    if (!T.Promiscuous && FConnection.GetFrameAddress(Reply) != FConnection.GetFrameAddress(Query))
        return srUnexpectedReply;
    const uint8_t Command = FConnection.GetCommand(Reply);
    const uint8_t Requested = FConnection.GetCommand(Query);
    // An exception reply carries the request's code with bit 7 set, 0x80
    // itself included (the answer to a request of code 0), and exactly one
    // exception code; a longer frame with that code answers nothing.
    if ((Command & 0x80) != 0 && Command == (Requested | 0x80)) {
        if (Reply.Size() == FConnection.MinReplySize()) {
            FConnection.GetException(Reply, T.Info.Exception, T.Info.ExceptionCode);
            return srExceptionReply;
        }
        return Command == Requested ? srNormalReply : srUnmatchedReply;
    }
    if (Command != Requested)
        return srUnmatchedReply;
    return srNormalReply;
}

}  // namespace rezidiz
