#pragma once
// Packing of coil and discrete-input values: eight to a byte, the first value in
// the least significant bit.

#include "modbus/buffer.h"
#include "modbus/types.h"

namespace rezidiz {

// Bytes a packed field of BitCount bits takes; 0 for a negative count.
int32_t BitCountToByteCount(int32_t BitCount);

// Puts the values packed into BitCountToByteCount(size) bytes at the buffer's
// position; the unused high bits of the last byte are 0.
void PackBits(const TBitValues& Bits, TModbusBuffer& Buffer);

// Fills every element of Bits from packed bytes at the buffer's position and
// leaves the position after the last byte read. On failure the position is
// restored.
void UnpackBits(TModbusBuffer& Buffer, TBitValues& Bits);

}  // namespace rezidiz
