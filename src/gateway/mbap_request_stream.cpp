#include "gateway/mbap_request_stream.h"

#include "modbus/frame_length.h"
#include "modbus/mbap.h"

namespace zelvo {

namespace {

// Whether the unit id and PDU form a request as long as the function code
// says; codes whose length cannot be told pass.
bool LengthAgrees(const uint8_t* Body, int32_t Size)
{
    const rezidiz::TLengthHint Hint = rezidiz::RequestLength(Body, Size, 0);
    switch (Hint.State) {
    case rezidiz::TLengthHint::lhKnown: return Hint.Value == Size;
    case rezidiz::TLengthHint::lhNeedMore: return false;
    case rezidiz::TLengthHint::lhUnknown: return true;
    }
    return true;
}

}  // namespace

void TMbapRequestStream::Append(const uint8_t* Data, size_t Size)
{
    // Taken bytes are dropped only now and then, so that appending stays cheap.
    if (FStart > 4096 && FStart * 2 > FInput.size()) {
        FInput.erase(FInput.begin(), FInput.begin() + static_cast<std::ptrdiff_t>(FStart));
        FStart = 0;
    }
    FInput.insert(FInput.end(), Data, Data + Size);
}

TMbapRequestStream::TResult TMbapRequestStream::Next(TMbapRequest& Out)
{
    if (FMalformed)
        return rsMalformed;
    if (Buffered() < size_t(rezidiz::MbapHeaderSize))
        return rsNone;
    const uint8_t* Frame = FInput.data() + FStart;
    const rezidiz::TMbapHeader Header = rezidiz::ReadMbapHeader(Frame);
    if (Header.ProtocolId != 0 || !rezidiz::PlausibleMbapLength(Header.Length)) {
        FMalformed = true;
        return rsMalformed;
    }
    const size_t Whole = size_t(rezidiz::MbapFrameSize(Header));
    if (Buffered() < Whole)
        return rsNone;
    const uint8_t* Body = Frame + 6;
    if (!LengthAgrees(Body, Header.Length)) {
        FMalformed = true;
        return rsMalformed;
    }
    Out.TransactionId = Header.TransactionId;
    Out.Unit = Header.Unit;
    Out.Pdu.assign(Body + 1, Body + Header.Length);
    FStart += Whole;
    if (FStart == FInput.size()) {
        FInput.clear();
        FStart = 0;
    }
    return rsRequest;
}

}  // namespace zelvo
