/*
 * Bounds every read of a frame's data to FEnd, the first error-check byte, and raises through
 * Expect when a read would cross it; each read uses the buffer's own getter and then steps its
 * position forward.
 */
#include "modbus/frame_reader_p.h"

#include "modbus/bits.h"
#include "modbus/errors.h"

#include <algorithm>

namespace rezidiz {

// FEnd clamps at 0, so a buffer smaller than its error check yields an empty data range instead of
// a negative end.
TFrameReader::TFrameReader(TModbusBuffer& Frame, int32_t HeaderSize, int32_t ErrorCheckSize)
    : FFrame(Frame), FHeaderSize(HeaderSize), FEnd(std::max(Frame.Size() - ErrorCheckSize, 0))
{
    // Data starts after the header and the function code; a frame too short
    // to have any is read as having none.
    FFrame.SetPosition(std::min(HeaderSize + 1, FEnd));
}

int32_t TFrameReader::Command() const
{
    if (FHeaderSize >= FEnd)
        return -1;
    return FFrame.StartPtr()[FHeaderSize];
}

void TFrameReader::Require(int32_t Count) const
{
    // A negative Count fails too, not only one that runs past the end.
    Expect(Count >= 0 && Count <= Remaining());
}

uint8_t TFrameReader::Byte()
{
    Require(1);
    const uint8_t value = FFrame.GetByte();
    FFrame.Seek(smNextByte);
    return value;
}

uint16_t TFrameReader::Word()
{
    Require(2);
    const uint16_t value = FFrame.GetWordHiLo();
    FFrame.Seek(smNextWord);
    return value;
}

void TFrameReader::Bits(TBitValues& Bits)
{
    if (Bits.empty())
        return;
    Require(BitCountToByteCount(static_cast<int32_t>(Bits.size())));
    UnpackBits(FFrame, Bits);
}

void TFrameReader::Expect(bool Condition)
{
    if (!Condition)
        RaiseError(msg::InternalError);
}

}  // namespace rezidiz
