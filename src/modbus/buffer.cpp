/*
 * Implements the frame buffer: one zero-filled block of fixed capacity, with a current pointer and
 * a peak pointer that mark position and size. Puts copy at the position and push the peak up. Gets
 * only look at the position, so a reader steps on with Seek or SetPosition. CRC16 and LRC8 run
 * over the bytes from the start to the position, so a caller writes the frame first and then
 * computes its check.
 */
#include "modbus/buffer.h"

#include "modbus/errors.h"

#include <cstring>

namespace rezidiz {

static constexpr std::array<uint16_t, 256> MakeCRC16Table()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < table.size(); ++i) {
        unsigned a = i;
        for (int bit = 0; bit < 8; ++bit)
            a = (a & 1) ? (a >> 1) ^ 0xA001 : a >> 1;
        table[i] = static_cast<uint16_t>(a);
    }
    return table;
}

// constinit requires constant initialization, so the table is complete before any code runs.
constinit const std::array<uint16_t, 256> CRC16Table = MakeCRC16Table();

// Pins three entries, so a change to the generator fails to compile instead of producing wrong
// checks.
static_assert(MakeCRC16Table()[1] == 0xC0C1 && MakeCRC16Table()[128] == 0xA001 &&
              MakeCRC16Table()[255] == 0x4040);

TModbusBuffer::TModbusBuffer(int32_t ACapacity) : FCapacity(ACapacity)
{
    if (ACapacity < 0)
        RaiseError(msg::InvalidBufferSize, ACapacity);
    // Zero-filled so that a read past Size never sees another frame's leftovers
    // from a fresh allocation.
    FBlock = std::make_unique<uint8_t[]>(static_cast<size_t>(ACapacity));
    FStartPtr = FBlock.get();
    FCurPtr = FStartPtr;
    FPeakPtr = FStartPtr;
}

TModbusBuffer::~TModbusBuffer() = default;

void TModbusBuffer::SetPosition(int32_t Value)
{
    if (Value == Position())
        return;
    // Size, not capacity, bounds the position, which keeps 0 <= Position <= Size.
    if (Value < 0 || Value > Size())
        RaiseError(msg::InvalidBufferPosition, Value);
    FCurPtr = FStartPtr + Value;
}

void TModbusBuffer::SetSize(int32_t Value)
{
    if (Value == Size())
        return;
    if (Value < 0 || Value > FCapacity)
        RaiseError(msg::InvalidBufferSize, Value);
    FPeakPtr = FStartPtr + Value;
    // Shrinking below the position pulls the position down with it, so the invariant still holds.
    if (FCurPtr > FPeakPtr)
        FCurPtr = FPeakPtr;
}

void TModbusBuffer::CheckSpace(int32_t Count) const
{
    if (Count > FCapacity - Position())
        RaiseError(msg::NotEnoughSpace);
}

void TModbusBuffer::PutByte(uint8_t Data)
{
    PutBlock(&Data, 1);
}

void TModbusBuffer::PutWordHiLo(uint16_t Data)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(Data >> 8), static_cast<uint8_t>(Data)};
    PutBlock(bytes, 2);
}

void TModbusBuffer::PutWordLoHi(uint16_t Data)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(Data), static_cast<uint8_t>(Data >> 8)};
    PutBlock(bytes, 2);
}

void TModbusBuffer::PutBlock(const void* Buffer, int32_t BlockSize)
{
    // A block size of zero or less writes nothing and raises nothing.
    if (BlockSize < 1)
        return;
    CheckSpace(BlockSize);
    std::memcpy(FCurPtr, Buffer, static_cast<size_t>(BlockSize));
    FCurPtr += BlockSize;
    // Overwriting inside the frame leaves the size alone; only writing past the old end grows it.
    if (FCurPtr > FPeakPtr)
        FPeakPtr = FCurPtr;
}

uint8_t TModbusBuffer::GetByte() const
{
    CheckSpace(1);
    return FCurPtr[0];
}

uint16_t TModbusBuffer::GetWordHiLo() const
{
    CheckSpace(2);
    // High byte first: bytes 0x12 0x34 read as 0x1234 here, and GetWordLoHi reads them as 0x3412.
    return static_cast<uint16_t>(FCurPtr[0] << 8 | FCurPtr[1]);
}

uint16_t TModbusBuffer::GetWordLoHi() const
{
    CheckSpace(2);
    return static_cast<uint16_t>(FCurPtr[1] << 8 | FCurPtr[0]);
}

void TModbusBuffer::GetBlock(void* Buffer, int32_t BlockSize) const
{
    if (BlockSize < 1)
        return;
    CheckSpace(BlockSize);
    std::memcpy(Buffer, FCurPtr, static_cast<size_t>(BlockSize));
}

void TModbusBuffer::Seek(TSeekMode Mode)
{
    // Widened so that pos - 1 at position 0 gives -1, which SetPosition rejects.
    const int64_t pos = Position();
    switch (Mode) {
    case smBufStart: FCurPtr = FStartPtr; return;
    case smBufEnd: FCurPtr = FPeakPtr; return;
    case smPriorByte: return SetPosition(static_cast<int32_t>(pos - 1));
    case smNextByte: return SetPosition(static_cast<int32_t>(pos + 1));
    case smPriorWord: return SetPosition(static_cast<int32_t>(pos - 2));
    case smNextWord: return SetPosition(static_cast<int32_t>(pos + 2));
    }
    // Reached only for a value outside the enumeration.
    RaiseError(msg::InternalError);
}

uint16_t TModbusBuffer::CRC16() const
{
    // Starts from 0xFFFF and takes one table lookup per byte, indexed by the low byte of the
    // running CRC mixed with the data byte.
    uint16_t crc = 0xFFFF;
    for (const uint8_t* p = FStartPtr; p < FCurPtr; ++p)
        crc = static_cast<uint16_t>(CRC16Table[(crc ^ *p) & 0xFF] ^ (crc >> 8));
    return crc;
}

uint8_t TModbusBuffer::LRC8() const
{
    uint8_t sum = 0;
    for (const uint8_t* p = FStartPtr; p < FCurPtr; ++p)
        sum = static_cast<uint8_t>(sum + *p);
    // The negated byte sum: for 0x01 and 0x03 the sum is 0x04 and the check is 0xFC, so the frame
    // bytes plus the check add to 0 modulo 256.
    return static_cast<uint8_t>(-sum);
}

}  // namespace rezidiz
