#pragma once
// TFrameReader: steps through the data of a binary frame (the bytes after the
// function code), never past the last byte before the error check. A buffer's
// own gets only check its capacity and would hand out stale bytes of an
// earlier, longer frame; this reader raises instead.

#include "modbus/buffer.h"
#include "modbus/types.h"

#include <cstdint>

namespace rezidiz {

class TFrameReader {
public:
    // HeaderSize and ErrorCheckSize of the frame's transmission mode. The
    // reader moves the buffer's position as it goes.
    TFrameReader(TModbusBuffer& Frame, int32_t HeaderSize, int32_t ErrorCheckSize);

    // The function code byte, or -1 when the frame has none.
    int32_t Command() const;
    // Data bytes not yet read.
    int32_t Remaining() const { return FEnd - FFrame.Position(); }

    // Each raises "Internal error" when the frame does not hold the bytes.
    void Require(int32_t Count) const;
    uint8_t Byte();
    uint16_t Word();
    // Fills every element of Bits from ceil(size / 8) packed bytes.
    void Bits(TBitValues& Bits);

    // Raises "Internal error" unless Condition holds: how a check of a frame's
    // contents reports a mismatch.
    static void Expect(bool Condition);

private:
    TModbusBuffer& FFrame;
    int32_t FHeaderSize;
    int32_t FEnd;  // one past the last data byte
};

}  // namespace rezidiz
