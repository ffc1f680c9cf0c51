/*
 * Converts between a vector of bit values and the packed bytes in a TModbusBuffer, and moves the
 * buffer's position past what is written or read.
 */
#include "modbus/bits.h"

#include "modbus/errors.h"

namespace rezidiz {

int32_t BitCountToByteCount(int32_t BitCount)
{
    // Rounds up in 64 bits so a count near the int32 maximum cannot overflow: 9 bits take 2 bytes,
    // 8 take 1 and 0 take 0.
    return BitCount < 0 ? 0 : static_cast<int32_t>((int64_t(BitCount) + 7) / 8);
}

void PackBits(const TBitValues& Bits, TModbusBuffer& Buffer)
{
    // Checked up front so that a field that does not fit writes nothing.
    const int64_t byteCount = (int64_t(Bits.size()) + 7) / 8;
    if (byteCount > Buffer.Capacity() - Buffer.Position())
        RaiseError(msg::NotEnoughSpace);

    uint8_t acc = 0;
    unsigned j = 0;
    for (const bool bit : Bits) {
        if (bit)
            acc |= static_cast<uint8_t>(1u << j);
        if (++j == 8) {
            Buffer.PutByte(acc);
            acc = 0;
            j = 0;
        }
    }
    if (j > 0)
        Buffer.PutByte(acc);
}

void UnpackBits(TModbusBuffer& Buffer, TBitValues& Bits)
{
    const int32_t start = Buffer.Position();
    try {
        uint8_t byte = 0;
        for (size_t i = 0; i < Bits.size(); ++i) {
            if (i % 8 == 0) {
                // GetByte checks only against the capacity. The Seek after it fails at Size, so a
                // field longer than the frame raises there.
                byte = Buffer.GetByte();
                Buffer.Seek(smNextByte);
            }
            Bits[i] = (byte >> (i % 8)) & 1;
        }
    } catch (...) {
        Buffer.SetPosition(start);
        throw;
    }
}

}  // namespace rezidiz
