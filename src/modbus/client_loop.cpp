// The client loop of the worker: one queued transaction at a time, with its
// attempts, the reply loop and the classification of what came back.

#include "modbus/connection.h"
#include "modbus/errors.h"
#include "modbus/transaction.h"
#include "modbus/transaction_thread.h"

#include <cstring>

namespace rezidiz {

void TTransactionThread::ClientExecute()
{
    while (std::unique_ptr<TModbusTransaction> T = WaitForTransaction()) {
        RunTransaction(*T);
        // A broadcast that is not custom has no result to deliver.
        if (T->Info.Address == 0 && !T->Custom)
            continue;
        FConnection.FInternalWindow.Post(
            [Connection = &FConnection, T = std::move(T)] { Connection->DeliverTransaction(*T); });
    }
}

std::unique_ptr<TModbusTransaction> TTransactionThread::WaitForTransaction()
{
    std::unique_lock Guard(FQueueLock);
    FEvent.wait(Guard, [this] { return FTerminated || !FTransactionQueue.empty(); });
    if (FTerminated)
        return nullptr;
    std::unique_ptr<TModbusTransaction> T = std::move(FTransactionQueue.front());
    FTransactionQueue.pop_front();
    return T;
}

void TTransactionThread::RunTransaction(TModbusTransaction& T)
{
    T.Info.Retries = 0;
    T.Info.Outcomes.clear();
    const int32_t QuerySize = FConnection.EncodeFrame(T.QueryBuffer(), FOutputBuffer.get(), FInterimBufferSize);
    const bool AwaitsReply = T.Info.Address != 0 || T.Custom;
    for (;;) {
        T.Info.Reply = srNone;
        ++T.Info.Retries;
        PostFrameData(FOutputBuffer.get(), QuerySize, true);
        FConnection.PurgeBuffers(true, false);
        FConnection.SendFrame(FOutputBuffer.get(), QuerySize);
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
    uint8_t* const Input = FInputBuffer.get();
    for (;;) {
        int32_t Size = FConnection.ReceiveFrame(Input, FInterimBufferSize);
        // A two-wire line hands our own request back before the reply.
        if (FConnection.EchoQueryBeforeReply() && Size >= QuerySize &&
            std::memcmp(Input, FOutputBuffer.get(), static_cast<size_t>(QuerySize)) == 0) {
            if (Size == QuerySize) {
                Size = FConnection.ReceiveFrame(Input, FInterimBufferSize);
            } else {
                std::memmove(Input, Input + QuerySize, static_cast<size_t>(Size - QuerySize));
                Size -= QuerySize;
            }
        }
        PostFrameData(Input, Size, false);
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
    if ((Command & 0x7F) != FConnection.GetCommand(Query))
        return srUnmatchedReply;
    // Only the short form is an exception reply; a longer frame with bit 7
    // set is left to the client's checks.
    if (Reply.Size() == FConnection.MinReplySize() && Command > 0x80) {
        FConnection.GetException(Reply, T.Info.Exception, T.Info.ExceptionCode);
        return srExceptionReply;
    }
    return srNormalReply;
}

}  // namespace rezidiz
