#include "traffic/traffic_recorder.h"

#include "modbus/frame.h"

#include <algorithm>

namespace zelvo {

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;

TTrafficOutcome JudgeFrame(const rezidiz::TModbusFrame& Frame)
{
    switch (Frame.Status()) {
    case rezidiz::fsGood: return toFrame;
    case rezidiz::fsBadCheck: return toBadCheck;
    case rezidiz::fsDamaged: return toDamaged;
    }
    return toDamaged;
}

// Whether a good heard frame that follows a request of its address and
// function answers it. Reads tell by their shape: the reply's byte count
// covers the rest of its data, the request has four data bytes. Other
// functions echo much of their request, so they go by alternation alone.
bool AnswersRequest(const rezidiz::TModbusFrame& Frame)
{
    if (Frame.IsException())
        return true;
    const auto Data = Frame.Data();
    switch (Frame.Function()) {
    case 0x01: case 0x02: case 0x03: case 0x04:
        return !Data.empty() && Data[0] == Data.size() - 1 && Data.size() != 4;
    default:
        return true;
    }
}

// The binary length of a normal reply to a read request (address, function,
// byte count, data, error check); nothing for other functions.
std::optional<size_t> ReadReplySize(const rezidiz::TModbusFrame& Request)
{
    const auto Data = Request.Data();
    if (!Request.Good() || Data.size() != 4)
        return std::nullopt;
    const size_t Count = static_cast<size_t>(Data[2]) << 8 | Data[3];
    const size_t Check = static_cast<size_t>(rezidiz::ErrorCheckSize(Request.Mode()));
    switch (Request.Function()) {
    case 0x01: case 0x02: return 3 + (Count + 7) / 8 + Check;
    case 0x03: case 0x04: return 3 + 2 * Count + Check;
    default: return std::nullopt;
    }
}

}  // namespace

void TTrafficRecorder::Record(const rezidiz::TFrameRecord& Frame, rezidiz::TTransmissionMode Mode,
                              rezidiz::TConnectionMode Role)
{
    TTrafficRecord Record;
    Record.Time = Frame.Time;
    Record.Mode = Mode;
    Record.Wire = Frame.Data;
    Record.Mbap = Frame.Mbap;
    Record.TransactionID = Frame.TransactionID;
    if (Frame.Attempt > 0 && PeerOf)
        Record.Peer = PeerOf(Frame.TransactionID);
    if (Frame.Attempt > 0)
        Record.Retry = Frame.Attempt - 1;

    if (Role == rezidiz::cmMonitor) {
        RecordHeard(Record, Frame);
        FRing.Append(std::move(Record));
        return;
    }

    Record.Direction = Frame.Sent ? tdTx : tdRx;
    const auto Decoded = rezidiz::TModbusFrame::Decode(Mode, Frame.Data);
    // Client requests and server replies are ours: they are what we sent.
    const bool OursOut = Frame.Sent;
    // In server mode the requests arrive and the replies go out.
    const bool IsRequest = Role == rezidiz::cmClient ? Frame.Sent : !Frame.Sent;
    if (IsRequest) {
        Record.Outcome = OursOut ? toFrame : JudgeFrame(Decoded);
        FRequest = {Frame.Data,        Frame.SteadyTime,   Frame.TransactionID, Frame.Attempt,
                    Decoded.Address(), Decoded.Function(), true};
        FRing.Append(std::move(Record));
        return;
    }
    // A reply.
    const bool Paired = FRequest.Valid && (Role != rezidiz::cmClient || (FRequest.TransactionID == Frame.TransactionID &&
                                                                         FRequest.Attempt == Frame.Attempt));
    if (Frame.Data.empty()) {
        Record.Outcome = toTimeout;
    } else {
        if (Paired)
            Record.ResponseTime = duration_cast<microseconds>(Frame.SteadyTime - FRequest.SteadyTime);
        Record.Outcome = OursOut ? toReply : (Paired ? JudgeReply(Record, FRequest) : JudgeFrame(Decoded));
        if (Record.Outcome == toFrame)
            Record.Outcome = toReply;
    }
    const uint64_t Sequence = FRing.Append(std::move(Record));
    if (Role == rezidiz::cmClient) {
        FLastReplySequence = Sequence;
        FLastReplyTransaction = Frame.TransactionID;
    }
}

TTrafficOutcome TTrafficRecorder::JudgeReply(const TTrafficRecord& Record, const TRequest& Request) const
{
    const rezidiz::TFrameData& Wire = Record.Wire;
    if (Wire.size() >= Request.Wire.size() && std::equal(Request.Wire.begin(), Request.Wire.end(), Wire.begin()))
        return toEcho;
    const auto Frame = rezidiz::TModbusFrame::Decode(Record.Mode, Wire);
    if (Frame.Status() == rezidiz::fsBadCheck) {
        // Shorter than the reply must be: cut off, not merely garbled.
        const auto Expected = ReadReplySize(rezidiz::TModbusFrame::Decode(Record.Mode, Request.Wire));
        const bool Exception = Frame.Function() == (Request.Function | 0x80);
        if (Expected && !Exception && Frame.Binary().size() < *Expected)
            return toDamaged;
    }
    if (!Frame.Good())
        return JudgeFrame(Frame);
    // A broadcast is answered by nobody in particular.
    if (Request.Address != 0 && Frame.Address() != Request.Address)
        return toUnmatched;
    if ((Frame.Function() & 0x7F) != (Request.Function & 0x7F))
        return toUnmatched;
    if (Frame.IsException() && Frame.Function() != Request.Function)
        return toException;
    return toReply;
}

void TTrafficRecorder::RecordHeard(TTrafficRecord& Record, const rezidiz::TFrameRecord& Frame)
{
    Record.Direction = tdLine;
    const auto Decoded = rezidiz::TModbusFrame::Decode(Record.Mode, Frame.Data);
    Record.Outcome = JudgeFrame(Decoded);
    if (!Decoded.Good())
        return;
    // Requests and replies alternate: a good frame from the address and for
    // the function of the request heard before it answers that request.
    const bool SameExchange = FRequest.Valid && Decoded.Address() == FRequest.Address &&
                              (Decoded.Function() & 0x7F) == FRequest.Function;
    const bool Answers = SameExchange && AnswersRequest(Decoded);
    if (Answers) {
        Record.ResponseTime = duration_cast<microseconds>(Frame.SteadyTime - FRequest.SteadyTime);
        Record.Outcome = Decoded.IsException() ? toException : toReply;
        FRequest.Valid = false;
        return;
    }
    FRequest = {Frame.Data, Frame.SteadyTime, 0, 0, Decoded.Address(), Decoded.Function(), true};
}

void TTrafficRecorder::TransactionProcessed(const rezidiz::TTransactionInfo& Info)
{
    if (!FLastReplySequence || FLastReplyTransaction != Info.ID)
        return;
    TTrafficRecord* Reply = FRing.Find(*FLastReplySequence);
    if (Reply && Reply->Outcome == toReply && Info.Reply == rezidiz::srUnmatchedReply)
        Reply->Outcome = toUnmatched;
    FLastReplySequence.reset();
}

void TTrafficRecorder::Reset()
{
    FRequest = {};
    FLastReplySequence.reset();
}

}  // namespace zelvo
