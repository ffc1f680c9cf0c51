#pragma once
// TFuzzInput: takes values off the front of a fuzzer's input; once it runs
// dry every value is zero, so that a target never reads past the input.

#include "modbus/types.h"

#include <cstddef>
#include <cstdint>

namespace fuzzing {

class TFuzzInput {
public:
    TFuzzInput(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}

    uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
    uint16_t Word()
    {
        const uint16_t High = Byte();
        return static_cast<uint16_t>(High << 8 | Byte());
    }
    // A value in 1..Max.
    uint16_t Count(uint16_t Max) { return static_cast<uint16_t>(1 + Word() % Max); }
    // Everything not yet taken.
    rezidiz::TFrameData Rest()
    {
        rezidiz::TFrameData Bytes(FData + FPos, FData + FSize);
        FPos = FSize;
        return Bytes;
    }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

}  // namespace fuzzing
