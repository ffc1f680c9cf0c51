// The server and monitor loops of the worker: both listen to the line and
// take every read as one frame; the server answers through the registered
// servers on the main thread, the monitor only reports what it heard. Their
// receive timeout only ends a wait on an idle line: once bytes have come, the
// frame rule alone ends the read, so a frame is never cut at that instant.

#include "modbus/captured_frame.h"
#include "modbus/connection.h"
#include "modbus/connection_internals_p.h"
#include "modbus/frame_end.h"
#include "modbus/transaction.h"
#include "modbus/transaction_thread_p.h"

namespace rezidiz {

void TTransactionThread::ServerExecute()
{
    TModbusTransaction T(static_cast<uint32_t>(FConnection.MaxFrameSize()));
    uint8_t* const Input = FInputBuffer.get();
    uint8_t* const Output = FOutputBuffer.get();
    const TFrameEnd FrameEnd = TFrameEnd::ForRequests(FConnection.TransmissionMode());
    while (!Terminated()) {
        TReadRule Rule;
        Rule.TotalWhileIdleOnly = true;
        if (FConnection.EarlyFrameEnd())
            Rule.FrameEnd = &FrameEnd;
        const int32_t Size = ReceiveFrame(Rule);
        if (Terminated())
            break;
        PostFrameData(Input, Size, false);
        PostFrameRecord(Input, Size, false, nullptr);
        if (!FConnection.DecodeFrame(Input, T.QueryBuffer(), Size)) {
            RunOnMainThread([this] { FConnection.DoInvalidFrameDiscard(); });
            continue;
        }
        T.Info.Address = FConnection.GetFrameAddress(T.QueryBuffer());
        T.ReplyBuffer().SetSize(0);
        FRemoteTransaction = &T;
        RunOnMainThread([this, &T] { FConnection.ProcessRemoteTransaction(T); });
        FRemoteTransaction = nullptr;
        // A broadcast is never answered. Without a server for the address
        // the reply is empty, but the send step still runs.
        if (T.Info.Address == 0)
            continue;
        const int32_t ReplySize = FConnection.EncodeFrame(T.ReplyBuffer(), Output, FInterimBufferSize);
        PostFrameData(Output, ReplySize, true);
        KeepInterFrameGap();
        FConnection.PurgeBuffers(true, false);
        FConnection.SendFrame(Output, ReplySize);
        PostFrameRecord(Output, ReplySize, true, nullptr);
    }
}

void TTransactionThread::MonitorExecute()
{
    TModbusBuffer Frame(FConnection.MaxFrameSize());
    uint8_t* const Input = FInputBuffer.get();
    // Requests and replies alternate as heard, so each frame heard tells
    // what the next one is likely to be.
    TFrameEnd FrameEnd = TFrameEnd::ForTraffic(FConnection.TransmissionMode());
    while (!Terminated()) {
        TReadRule Rule;
        Rule.TotalWhileIdleOnly = true;
        if (FConnection.EarlyFrameEnd())
            Rule.FrameEnd = &FrameEnd;
        const int32_t Size = ReceiveFrame(Rule);
        if (Terminated())
            break;
        if (Rule.EndedAsFrame)
            FrameEnd.Heard(Input, Size, Rule.Kind);
        PostFrameData(Input, Size, false);
        PostFrameRecord(Input, Size, false, nullptr);
        if (!FConnection.DecodeFrame(Input, Frame, Size)) {
            RunOnMainThread([this] { FConnection.DoInvalidFrameDiscard(); });
            continue;
        }
        PostCapturedFrame(Frame);
    }
}

void TTransactionThread::PostCapturedFrame(TModbusBuffer& Buffer)
{
    auto Args = std::make_unique<TInspectCapturedFrameEventArgs>();
    const uint8_t* Bytes = Buffer.StartPtr();
    Args->ServerAddress = Bytes[0];
    Args->CommandCode = Bytes[1];
    const int32_t DataEnd = Buffer.Size() - FConnection.ErrorCheckSize();
    if (DataEnd > 2)
        Args->CommandData.assign(Bytes + 2, Bytes + DataEnd);
    FConnection.FInternals->InternalWindow.Post(
        [Connection = &FConnection, Args = std::move(Args)] { Connection->DeliverCapturedFrame(*Args); });
}

}  // namespace rezidiz
