/*
 * Turns a serial frame's wire bytes into a TModbusFrame. RTU bytes are taken as they are, while
 * ASCII bytes are first unpacked from their hex pairs; then the length is checked and the CRC or
 * LRC is compared with the received check. A frame that fails framing or length keeps the default
 * fsDamaged status and an empty binary, so Address, Function and Data read as zero or empty. A
 * frame with a wrong check keeps its bytes under fsBadCheck. Data, IsException and ExceptionCode
 * read the kept binary alike for requests and replies.
 */
#include "modbus/frame.h"

#include "modbus/buffer.h"

namespace rezidiz {

namespace {

constexpr size_t AddressAndFunction = 2;

int HexValue(uint8_t Char)
{
    // Only upper-case hex letters count: a lower-case a-f makes the whole ASCII frame damaged.
    if (Char >= '0' && Char <= '9')
        return Char - '0';
    if (Char >= 'A' && Char <= 'F')
        return Char - 'A' + 10;
    return -1;
}

// The binary bytes of an ASCII frame ":" hex-pairs CR LF; false when the
// framing or a digit is wrong.
bool UnpackAscii(std::span<const uint8_t> Wire, TFrameData& Binary)
{
    if (Wire.size() < 3 || Wire.size() % 2 == 0 || Wire.front() != ':' || Wire[Wire.size() - 2] != '\r' ||
        Wire.back() != '\n')
        return false;
    // A wire of 1 + 2n + 2 characters gives n bytes; for example, 17 characters give (17 - 3) / 2
    // = 7.
    const size_t Count = (Wire.size() - 3) / 2;
    Binary.resize(Count);
    for (size_t i = 0; i < Count; ++i) {
        const int High = HexValue(Wire[1 + 2 * i]);
        const int Low = HexValue(Wire[2 + 2 * i]);
        if (High < 0 || Low < 0)
            return false;
        Binary[i] = static_cast<uint8_t>(High << 4 | Low);
    }
    return true;
}

bool CheckRight(TTransmissionMode Mode, const TFrameData& Binary)
{
    const int32_t Size = static_cast<int32_t>(Binary.size());
    const int32_t Covered = Size - ErrorCheckSize(Mode);
    TModbusBuffer Buffer(Size);
    Buffer.PutBlock(Binary.data(), Size);
    // The position goes to the first check byte, where the received CRC (low byte first, as RTU
    // sends it) or LRC is read.
    Buffer.SetPosition(Covered);
    if (Mode == tmRTU)
        return Buffer.CRC16() == Buffer.GetWordLoHi();
    return Buffer.LRC8() == Buffer.GetByte();
}

}  // namespace

int32_t ErrorCheckSize(TTransmissionMode Mode)
{
    return Mode == tmRTU ? 2 : 1;
}

TModbusFrame TModbusFrame::Decode(TTransmissionMode Mode, std::span<const uint8_t> Wire)
{
    TModbusFrame Frame;
    Frame.FMode = Mode;
    TFrameData Binary;
    if (Mode == tmRTU)
        Binary.assign(Wire.begin(), Wire.end());
    else if (!UnpackAscii(Wire, Binary))
        return Frame;
    if (Binary.size() < AddressAndFunction + static_cast<size_t>(ErrorCheckSize(Mode)))
        return Frame;
    Frame.FStatus = CheckRight(Mode, Binary) ? fsGood : fsBadCheck;
    Frame.FBinary = std::move(Binary);
    return Frame;
}

std::span<const uint8_t> TModbusFrame::Data() const
{
    if (FBinary.empty())
        return {};
    const size_t End = FBinary.size() - static_cast<size_t>(ErrorCheckSize(FMode));
    return std::span<const uint8_t>(FBinary).subspan(AddressAndFunction, End - AddressAndFunction);
}

bool TModbusFrame::IsException() const
{
    return (Function() & 0x80) != 0 && Data().size() == 1;
}

uint8_t TModbusFrame::ExceptionCode() const
{
    return IsException() ? Data()[0] : 0;
}

}  // namespace rezidiz
