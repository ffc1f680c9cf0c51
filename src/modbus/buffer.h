#pragma once
// A fixed-capacity byte buffer holding one frame in binary form, with a current
// position and a size (0 <= Position <= Size <= Capacity), and the two error
// checks of serial Modbus computed over the bytes before the position.

#include <array>
#include <cstdint>
#include <memory>

namespace rezidiz {

enum TSeekMode : uint8_t { smBufStart, smBufEnd, smPriorByte, smNextByte, smPriorWord, smNextWord };

// CRC-16 lookup table (reflected polynomial 0xA001), computed at compile time.
extern const std::array<uint16_t, 256> CRC16Table;

class TModbusBuffer {
public:
    explicit TModbusBuffer(int32_t ACapacity);
    virtual ~TModbusBuffer();

    TModbusBuffer(const TModbusBuffer&) = delete;
    TModbusBuffer& operator=(const TModbusBuffer&) = delete;

    int32_t Capacity() const { return FCapacity; }
    int32_t Position() const { return static_cast<int32_t>(FCurPtr - FStartPtr); }
    void SetPosition(int32_t Value);
    int32_t Size() const { return static_cast<int32_t>(FPeakPtr - FStartPtr); }
    void SetSize(int32_t Value);
    // The memory block itself, for copying a whole frame in or out at once.
    uint8_t* StartPtr() { return FStartPtr; }
    const uint8_t* StartPtr() const { return FStartPtr; }

    // Puts write at the position, advance it and raise the size to it.
    void PutByte(uint8_t Data);
    void PutWordHiLo(uint16_t Data);
    void PutWordLoHi(uint16_t Data);
    void PutBlock(const void* Buffer, int32_t BlockSize);

    // Gets read at the position and never move it; their space check is
    // against the capacity, so reading past Size returns what the block holds.
    uint8_t GetByte() const;
    uint16_t GetWordHiLo() const;
    uint16_t GetWordLoHi() const;
    void GetBlock(void* Buffer, int32_t BlockSize) const;

    void Seek(TSeekMode Mode);

    // Error checks over the bytes from the start up to the position.
    uint16_t CRC16() const;
    uint8_t LRC8() const;

private:
    void CheckSpace(int32_t Count) const;

    int32_t FCapacity;
    uint8_t* FCurPtr;
    uint8_t* FPeakPtr;
    uint8_t* FStartPtr;
    std::unique_ptr<uint8_t[]> FBlock;
};

}  // namespace rezidiz
