#include "modbus/frame_end.h"

#include "modbus/buffer.h"

#include <algorithm>
#include <array>
#include <climits>

namespace rezidiz {

namespace {

// Address, function code and up to 252 bytes of data, then the error check.
constexpr int32_t MaxBinaryFrame = 1 + 253 + 2;
// Address and function code: no frame is shorter, error check aside.
constexpr int32_t Head = 2;

uint16_t Crc16(const uint8_t* Data, int32_t Size)
{
    uint16_t crc = 0xFFFF;
    for (int32_t i = 0; i < Size; ++i)
        crc = static_cast<uint16_t>(CRC16Table[(crc ^ Data[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

bool CrcMatches(const uint8_t* Frame, int32_t Length)
{
    const uint16_t crc = Crc16(Frame, Length - 2);
    return Frame[Length - 2] == (crc & 0xFF) && Frame[Length - 1] == (crc >> 8);
}

int HexValue(uint8_t Char)
{
    if (Char >= '0' && Char <= '9')
        return Char - '0';
    if (Char >= 'A' && Char <= 'F')
        return Char - 'A' + 10;
    return -1;
}

// Decodes the hexadecimal pairs after ':' up to the first character that is
// not a digit; returns the count of binary bytes.
int32_t DecodeAsciiPrefix(const uint8_t* Data, int32_t Size, std::array<uint8_t, MaxBinaryFrame>& Out)
{
    int32_t n = 0;
    for (int32_t i = 1; i + 1 < Size && n < MaxBinaryFrame; i += 2) {
        const int high = HexValue(Data[i]);
        const int low = HexValue(Data[i + 1]);
        if (high < 0 || low < 0)
            break;
        Out[static_cast<size_t>(n++)] = static_cast<uint8_t>(high << 4 | low);
    }
    return n;
}

}  // namespace

TFrameEnd::TFrameEnd(TTransmissionMode Mode, bool Requests, bool Replies, TFrameKind First)
    : FMode(Mode), FRequests(Requests), FReplies(Replies), FExpected(First)
{
}

TFrameEnd TFrameEnd::ForReply(TTransmissionMode Mode, const TRequestShape& Request, bool EchoToo)
{
    TFrameEnd end(Mode, EchoToo, true, fkReply);
    end.FRequest = Request;
    end.FStrictReplies = true;
    return end;
}

TFrameEnd TFrameEnd::ForRequests(TTransmissionMode Mode)
{
    return TFrameEnd(Mode, true, false, fkRequest);
}

TFrameEnd TFrameEnd::ForTraffic(TTransmissionMode Mode)
{
    return TFrameEnd(Mode, true, true, fkRequest);
}

int32_t TFrameEnd::CheckSize() const
{
    return FMode == tmASCII ? 1 : 2;
}

TLengthHint TFrameEnd::Length(TFrameKind Kind, const uint8_t* Frame, int32_t Size) const
{
    std::optional<TRequestShape> request = FRequest;
    // A listener may have missed the request a reply answers: only a request
    // of the same function tells it more.
    if (!FStrictReplies && request && Size >= Head && (Frame[1] & 0x7F) != request->Function)
        request.reset();
    const TLengthHint hint = Kind == fkRequest ? RequestLength(Frame, Size, CheckSize())
                                               : ReplyLength(Frame, Size, CheckSize(), request);
    // A byte count that points past the largest frame cannot be believed.
    if (hint.State == TLengthHint::lhKnown && hint.Value > MaxBinaryFrame)
        return TLengthHint::Unknown();
    return hint;
}

TFrameVerdict TFrameEnd::Judge(const uint8_t* Data, int32_t Size) const
{
    if (Size <= 0)
        return {TFrameVerdict::fvNeedMore, 1, FExpected, false};
    // Only a listener takes both kinds without knowing the request.
    const bool listening = FRequests && FReplies && !FStrictReplies;
    if (!listening)
        return FMode == tmASCII ? JudgeAscii(Data, Size) : JudgeBinary(Data, Size);
    // A listener does not wait for silence after damage: the first place
    // where a frame may still begin decides (so that a frame is never cut
    // apart by a chance fit of its own inner bytes), and a whole frame there
    // ends what came before it too.
    for (int32_t skip = 0; skip < Size; ++skip) {
        if (FMode == tmASCII && Data[skip] != ':')
            continue;
        TFrameVerdict verdict =
            FMode == tmASCII ? JudgeAscii(Data + skip, Size - skip) : JudgeBinary(Data + skip, Size - skip);
        if (verdict.State == TFrameVerdict::fvUndecided)
            continue;
        if (verdict.State == TFrameVerdict::fvComplete)
            verdict.Count += skip;
        return verdict;
    }
    // No colon yet: nothing to begin a frame.
    return {TFrameVerdict::fvNeedMore, 1, FExpected, false};
}

TFrameVerdict TFrameEnd::JudgeBinary(const uint8_t* Data, int32_t Size) const
{
    // The expected kind first, so that it wins a tie.
    const TFrameKind other = FExpected == fkRequest ? fkReply : fkRequest;
    const TFrameKind order[] = {FExpected, other};
    std::optional<TFrameVerdict> complete;
    int32_t need = INT_MAX;
    for (const TFrameKind kind : order) {
        if ((kind == fkRequest && !FRequests) || (kind == fkReply && !FReplies))
            continue;
        const TLengthHint hint = Length(kind, Data, Size);
        if (hint.State == TLengthHint::lhUnknown)
            continue;
        // A listener that has just heard a request waits for its reply while
        // the bytes may still be one, even when they begin like a request.
        const bool awaited = FRequests && FReplies && !FStrictReplies && kind == FExpected;
        if (hint.Value > Size) {
            if (awaited)
                return {TFrameVerdict::fvNeedMore, hint.Value - Size, kind, false};
            need = std::min(need, hint.Value - Size);
            continue;
        }
        if (hint.State == TLengthHint::lhKnown && CrcMatches(Data, hint.Value) &&
            (awaited || !complete || hint.Value < complete->Count)) {
            complete = TFrameVerdict{TFrameVerdict::fvComplete, hint.Value, kind, false};
            if (awaited)
                break;
        }
    }
    if (complete)
        return *complete;
    if (need != INT_MAX)
        return {TFrameVerdict::fvNeedMore, need, FExpected, false};
    return {};
}

TFrameVerdict TFrameEnd::JudgeAscii(const uint8_t* Data, int32_t Size) const
{
    if (Data[0] != ':')
        return {};
    // A colon before the line end begins another frame: this one was cut off.
    const uint8_t* colon = std::find(Data + 1, Data + Size, static_cast<uint8_t>(':'));
    if (std::find(Data + 1, colon, static_cast<uint8_t>('\n')) == colon && colon != Data + Size)
        return {};
    std::array<uint8_t, MaxBinaryFrame> binary {};
    const int32_t decoded = DecodeAsciiPrefix(Data, Size, binary);
    const auto wire = [](int32_t Binary) { return 1 + 2 * Binary + 2; };

    const uint8_t* lf = std::find(Data + 1, Data + Size, static_cast<uint8_t>('\n'));
    if (lf != Data + Size) {
        const auto length = static_cast<int32_t>(lf - Data) + 1;
        // Whole: digits only between ':' and CR LF, the smallest frame at
        // least, and a right LRC.
        if (Data[length - 2] != '\r' || wire(decoded) != length || decoded < Head + 1)
            return {};
        uint8_t sum = 0;
        for (int32_t i = 0; i < decoded; ++i)
            sum = static_cast<uint8_t>(sum + binary[static_cast<size_t>(i)]);
        if (sum != 0)
            return {};
        // The kind whose length fits, the expected one when both or none do.
        TFrameKind kind = FExpected;
        const TFrameKind other = FExpected == fkRequest ? fkReply : fkRequest;
        const bool otherAllowed = other == fkRequest ? FRequests : FReplies;
        const TLengthHint expected = Length(FExpected, binary.data(), decoded);
        const TLengthHint alternative = Length(other, binary.data(), decoded);
        if (otherAllowed && !(expected.State == TLengthHint::lhKnown && expected.Value == decoded) &&
            alternative.State == TLengthHint::lhKnown && alternative.Value == decoded)
            kind = other;
        return {TFrameVerdict::fvComplete, length, kind, false};
    }
    // Open: read up to where the function code says the frame ends, or one
    // character at a time when it cannot say.
    int32_t need = INT_MAX;
    for (const TFrameKind kind : {fkRequest, fkReply}) {
        if ((kind == fkRequest && !FRequests) || (kind == fkReply && !FReplies))
            continue;
        const TLengthHint hint = Length(kind, binary.data(), decoded);
        if (hint.State == TLengthHint::lhKnown && wire(hint.Value) > Size)
            need = std::min(need, wire(hint.Value) - Size);
    }
    return {TFrameVerdict::fvNeedMore, need == INT_MAX ? 1 : need, FExpected, true};
}

void TFrameEnd::Heard(const uint8_t* Data, int32_t Size, TFrameKind Kind)
{
    FExpected = Kind == fkRequest ? fkReply : fkRequest;
    if (Kind != fkRequest)
        return;
    if (FMode == tmASCII) {
        std::array<uint8_t, MaxBinaryFrame> binary {};
        const int32_t decoded = DecodeAsciiPrefix(Data, Size, binary);
        FRequest = ShapeOfRequest(binary.data(), decoded);
    } else {
        FRequest = ShapeOfRequest(Data, Size);
    }
}

}  // namespace rezidiz
