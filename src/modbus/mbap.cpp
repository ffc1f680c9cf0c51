/*
 * Converts between Modbus TCP frames (a six-byte MBAP prefix followed by unit id and PDU) and
 * binary frames (unit id, PDU and a two-byte check), and reads MBAP headers. The check is a
 * table-driven CRC over the unit id and PDU, stored low byte first.
 */
#include "modbus/mbap.h"

#include "modbus/buffer.h"

#include <algorithm>
#include <cstring>

namespace rezidiz {

namespace {

constexpr int32_t CrcSize = 2;

// Starts from 0xFFFF and folds in one byte per step, shifting the register right; Size 0 returns
// 0xFFFF.
uint16_t Crc16(const uint8_t* Data, int32_t Size)
{
    uint16_t crc = 0xFFFF;
    for (int32_t i = 0; i < Size; ++i)
        crc = static_cast<uint16_t>(CRC16Table[(crc ^ Data[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

// Big-endian, as MBAP fields are sent.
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
    // Length covers unit id and PDU, so a Length of 6 yields an 8-byte frame.
    std::vector<uint8_t> frame(static_cast<size_t>(ReadMbapHeader(Data).Length) + CrcSize);
    MbapToBinary(Data, frame.data(), static_cast<int32_t>(frame.size()));
    return frame;
}

int32_t MbapToBinary(const uint8_t* Data, uint8_t* Out, int32_t Capacity)
{
    const int32_t body = ReadMbapHeader(Data).Length;
    // The CRC is computed from offset 6, the unit id, over all Length bytes, whatever Capacity
    // allows.
    const uint16_t crc = Crc16(Data + 6, body);
    const uint8_t check[CrcSize] = {static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8)};
    // With Length 6 and Capacity 7, n is 7: six body bytes and only the CRC's low byte are
    // written. A negative Capacity writes nothing.
    const int32_t n = std::clamp(body + CrcSize, 0, std::max(Capacity, 0));
    std::memcpy(Out, Data + 6, static_cast<size_t>(std::min(body, n)));
    for (int32_t i = body; i < n; ++i)
        Out[i] = check[i - body];
    return n;
}

std::vector<uint8_t> BinaryToMbap(const uint8_t* Frame, int32_t Size, uint16_t TransactionId)
{
    // A Size of 2 or less gives an empty body, not a negative one.
    const int32_t body = Size > CrcSize ? Size - CrcSize : 0;
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(6 + body));
    out.push_back(static_cast<uint8_t>(TransactionId >> 8));
    out.push_back(static_cast<uint8_t>(TransactionId & 0xFF));
    // Protocol id 0. The length field is body, the unit id and PDU with the CRC left off.
    out.push_back(0);
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(body >> 8));
    out.push_back(static_cast<uint8_t>(body & 0xFF));
    out.insert(out.end(), Frame, Frame + body);
    return out;
}

}  // namespace rezidiz
