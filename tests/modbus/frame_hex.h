#pragma once
// Frames written as hexadecimal text in tests: "01 03 00 64" <-> bytes.

#include "modbus/buffer.h"
#include "modbus/types.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace rezidiz::test {

// Parses pairs of hexadecimal digits; spaces are ignored.
inline TFrameData Hex(std::string_view Text)
{
    TFrameData bytes;
    std::string digits;
    for (const char c : Text)
        if (c != ' ')
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Upper-case pairs separated by single spaces.
inline std::string ToHex(const uint8_t* Data, size_t Count)
{
    std::string text;
    char pair[4];
    for (size_t i = 0; i < Count; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", Data[i]);
        if (!text.empty())
            text += ' ';
        text += pair;
    }
    return text;
}

inline std::string ToHex(const TFrameData& Data) { return ToHex(Data.data(), Data.size()); }

// The buffer's content, bytes 0..Size-1.
inline std::string ToHex(const TModbusBuffer& Buffer)
{
    return ToHex(Buffer.StartPtr(), static_cast<size_t>(Buffer.Size()));
}

// Replaces the buffer's content with Bytes and leaves the position at the end.
inline void Fill(TModbusBuffer& Buffer, const TFrameData& Bytes)
{
    Buffer.SetSize(0);
    Buffer.PutBlock(Bytes.data(), static_cast<int32_t>(Bytes.size()));
}

}  // namespace rezidiz::test
