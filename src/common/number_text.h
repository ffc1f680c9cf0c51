#pragma once
// Whole numbers as people type them: decimal or 0x-hex.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zelvo {

// Decimal ("42") or hex ("0x2A", "0X2a"); a leading zero is still decimal, so
// "010" is ten. Nothing for anything else. A value beyond 32 bits reads as
// 2^32, which lies outside every range a caller may check it against.
std::optional<uint64_t> ParseCardinal(std::string_view Text);
// 0-15 for a hex digit of either case, else -1.
int HexDigitValue(char C);

}  // namespace zelvo
