#pragma once
// Numbers and byte strings as the command line writes them: decimal or
// 0x-hex integers, and raw bytes as hex digits.

#include "modbus/types.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvo::cli {

// Decimal ("42") or hex ("0x2A", "0X2a"). A leading zero is still decimal, so
// "010" is ten. Raises CLI::ValidationError naming What when Text is not such a
// number or lies outside Min..Max.
uint32_t ParseNumber(std::string_view Text, uint32_t Min, uint32_t Max, const std::string& What);

// A span of time in milliseconds, Min..Max: a plain number is milliseconds,
// else a number with its unit ("500ms", "1s", "2m").
uint32_t ParseMilliseconds(std::string_view Text, uint32_t Min, uint32_t Max, const std::string& What);

// Hex digits, two per byte; spaces, ':' and '-' between bytes are ignored, and
// a leading "0x" is allowed. Raises CLI::ValidationError naming What.
rezidiz::TFrameData ParseHexBytes(std::string_view Text, const std::string& What);

// "01A0FF": two upper-case hex digits per byte, nothing between them.
std::string HexString(const uint8_t* Data, size_t Size);
std::string HexString(const rezidiz::TFrameData& Data);
// The largest address, count or register value a command takes.
inline constexpr uint32_t MaxWord = 0xFFFF;

// "0x04D2": a register value as four hex digits.
std::string HexWord(uint16_t Value);

}  // namespace zelvo::cli
