/*
 * Reads typed whole numbers as decimal or 0x-prefixed hex, both checked against one shared digit
 * lookup.
 */
#include "common/number_text.h"

#include <algorithm>

namespace zelvo {

namespace {

// 2^32, one above every 32-bit value; the clamp a result never exceeds.
constexpr uint64_t TooLarge = uint64_t(1) << 32;

}  // namespace

int HexDigitValue(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

std::optional<uint64_t> ParseCardinal(std::string_view Text)
{
    uint32_t Base = 10;
    // "0x" alone is not over two characters, keeps its prefix and then fails on 'x'.
    if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
        Base = 16;
        Text.remove_prefix(2);
    }
    if (Text.empty())
        return std::nullopt;
    uint64_t Value = 0;
    for (char C : Text) {
        const int Digit = HexDigitValue(C);
        // In base 10 the hex letters' values 10-15 fail here, so "1a" is rejected.
        if (Digit < 0 || static_cast<uint32_t>(Digit) >= Base)
            return std::nullopt;
        // Stops growing past 32 bits, so that it cannot overflow.
        Value = std::min<uint64_t>(Value * Base + static_cast<uint32_t>(Digit), TooLarge);
    }
    return Value;
}

}  // namespace zelvo
