#include "modbus/mbap.h"

#include "modbus/buffer.h"

namespace rezidiz {

namespace {

constexpr int32_t CrcSize = 2;

uint16_t Crc16(const uint8_t* Data, int32_t Size)
{
    uint16_t crc = 0xFFFF;
    for (int32_t i = 0; i < Size; ++i)
        crc = static_cast<uint16_t>(CRC16Table[(crc ^ Data[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

uint16_t Word(const uint8_t* Data)
{
    return static_cast<uint16_t>(Data[0] << 8 | Data[1]);
}

}  // namespace

TMbapHeader ReadMbapHeader(const uint8_t* Data)
{
    return {Word(Data), Word(Data + 2), Word(Data + 4), Data[6]};
}

bool PlausibleMbapLength(uint16_t Length)
{
    return Length >= 2 && Length <= 254;
}

std::vector<uint8_t> MbapToBinary(const uint8_t* Data)
{
    const TMbapHeader header = ReadMbapHeader(Data);
    std::vector<uint8_t> frame(Data + 6, Data + 6 + header.Length);
    const uint16_t crc = Crc16(frame.data(), static_cast<int32_t>(frame.size()));
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

std::vector<uint8_t> BinaryToMbap(const uint8_t* Frame, int32_t Size, uint16_t TransactionId)
{
    const int32_t body = Size > CrcSize ? Size - CrcSize : 0;
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(6 + body));
    out.push_back(static_cast<uint8_t>(TransactionId >> 8));
    out.push_back(static_cast<uint8_t>(TransactionId & 0xFF));
    out.push_back(0);
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(body >> 8));
    out.push_back(static_cast<uint8_t>(body & 0xFF));
    out.insert(out.end(), Frame, Frame + body);
    return out;
}

}  // namespace rezidiz
