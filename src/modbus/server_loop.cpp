// The server and monitor loops of the worker: both listen to the line and
// take every read as one frame; the server answers through the registered
// servers on the main thread, the monitor only reports what it heard and,
// ending frames by their length, cuts each out of the bytes heard. Their
// receive timeout only ends a wait on an idle line: once bytes have come, the
// frame rule alone ends the read, so a frame is never cut at that instant.

#include "modbus/captured_frame.h"
#include "modbus/connection.h"
#include "modbus/connection_internals_p.h"
#include "modbus/frame_end.h"
#include "modbus/transaction.h"
#include "modbus/transaction_thread_p.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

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
    using std::chrono::milliseconds;
    using TClock = std::chrono::steady_clock;
    TModbusBuffer Frame(FConnection.MaxFrameSize());
    // What was heard and not yet handed on: what may still begin a frame
    // (never more than the longest one) and one read more.
    std::vector<uint8_t> Stream(2 * static_cast<size_t>(FInterimBufferSize));
    uint8_t* const Heard = Stream.data();
    int32_t Held = 0;
    TClock::time_point HeldSince;
    // Requests and replies alternate as heard, so each frame heard tells
    // what the next one is likely to be.
    TFrameEnd FrameEnd = TFrameEnd::ForTraffic(FConnection.TransmissionMode());
    while (!Terminated()) {
        TReadRule Rule;
        Rule.TotalWhileIdleOnly = true;
        const bool ByLength = FConnection.EarlyFrameEnd();
        if (ByLength)
            Rule.FrameEnd = &FrameEnd;
        if (Held > 0) {
            // Held bytes are followed by silence unless more come within the
            // silent interval since they came.
            const auto Silence = milliseconds(FConnection.RealSilentInterval()) - (TClock::now() - HeldSince);
            Rule.Total = std::max(milliseconds(1), std::chrono::ceil<milliseconds>(Silence));
        }
        const int32_t Room = FInterimBufferSize;
        const int32_t Size = FConnection.ReceiveFrame(Heard + Held, Room, Rule);
        if (Terminated())
            break;
        const int32_t Total = Held + Size;
        if (!ByLength) {
            // The classic rule: one read, one frame (with what the other rule
            // held, when the rule changed meanwhile).
            HandOnHeard(Heard, Total, Frame);
            Held = 0;
            continue;
        }
        // The read sees only its own bytes; the whole frames of all that
        // was heard, and what came before each, are cut out here.
        int32_t At = 0;
        for (;;) {
            const TFrameVerdict Verdict = FrameEnd.Judge(Heard + At, Total - At);
            if (Verdict.State != TFrameVerdict::fvComplete)
                break;
            const int32_t End = At + Verdict.Count;
            // The frame begins where its error check holds to its end.
            int32_t Begin = At;
            while (Begin < End && !Decodes(Heard + Begin, End - Begin, Frame))
                ++Begin;
            if (Begin > At)
                HandOnHeard(Heard + At, Begin - At, Frame);
            FrameEnd.Heard(Heard + Begin, End - Begin, Verdict.Kind);
            HandOnHeard(Heard + Begin, End - Begin, Frame);
            At = End;
        }
        if (!Rule.EndedAsFrame && Size < Room) {
            // Silence ends what is left (an idle line included).
            if (Total > At || Total == 0)
                HandOnHeardRest(Heard + At, Total - At, Frame);
            At = Total;
        } else if (Total - At > FInterimBufferSize) {
            // No frame is longer: what lies further back begins none.
            const int32_t Damage = Total - At - FInterimBufferSize;
            HandOnHeard(Heard + At, Damage, Frame);
            At += Damage;
        }
        // What follows the last whole frame begins the next read.
        Held = Total - At;
        std::memmove(Heard, Heard + At, static_cast<size_t>(Held));
        HeldSince = TClock::now();
    }
}

bool TTransactionThread::Decodes(const uint8_t* Data, int32_t Size, TModbusBuffer& Frame) const
{
    // Longer than any frame of the mode: damage, never decoded.
    return Size <= FInterimBufferSize && FConnection.DecodeFrame(Data, Frame, Size);
}

void TTransactionThread::HandOnHeard(const uint8_t* Data, int32_t Size, TModbusBuffer& Frame)
{
    PostFrameData(Data, Size, false);
    PostFrameRecord(Data, Size, false, nullptr);
    if (!Decodes(Data, Size, Frame)) {
        RunOnMainThread([this] { FConnection.DoInvalidFrameDiscard(); });
        return;
    }
    PostCapturedFrame(Frame);
}

void TTransactionThread::HandOnHeardRest(const uint8_t* Data, int32_t Size, TModbusBuffer& Frame)
{
    // Bytes before silence that hold no frame of known length may still end
    // with one of unknown length (a custom code) after some damage.
    if (!Decodes(Data, Size, Frame)) {
        for (int32_t From = 1; From + FConnection.MinRequestSize() <= Size; ++From) {
            if (Decodes(Data + From, Size - From, Frame)) {
                HandOnHeard(Data, From, Frame);
                HandOnHeard(Data + From, Size - From, Frame);
                return;
            }
        }
    }
    HandOnHeard(Data, Size, Frame);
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
