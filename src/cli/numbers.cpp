/*
 * Turns command-line text into checked numbers, times and bytes, and bytes back into hex text.
 * ParseNumber and ParseMilliseconds take the digits through ParseCardinal and apply the Min..Max
 * range themselves. Every parser raises CLI::ValidationError with What as its first argument, so
 * CLI11 names the bad argument. HexWord builds on HexString.
 */
#include "cli/numbers.h"

#include "common/number_text.h"

#include <CLI/CLI.hpp>

#include <cctype>

namespace zelvo::cli {

uint32_t ParseNumber(std::string_view Text, uint32_t Min, uint32_t Max, const std::string& What)
{
    const std::string Shown(Text);
    // An empty optional from ParseCardinal means the text is no number. Shown keeps the text for
    // the message.
    const std::optional<uint64_t> Value = ParseCardinal(Text);
    if (!Value)
        throw CLI::ValidationError(What, "'" + Shown + "' is not a number");
    // The range is checked on the 64-bit value, so the narrowing cast below cannot cut off bits.
    if (*Value < Min || *Value > Max)
        throw CLI::ValidationError(
            What, "'" + Shown + "' must be between " + std::to_string(Min) + " and " + std::to_string(Max));
    return static_cast<uint32_t>(*Value);
}

uint32_t ParseMilliseconds(std::string_view Text, uint32_t Min, uint32_t Max, const std::string& What)
{
    const std::string Shown(Text);
    size_t Digits = 0;
    // Only decimal digits count here, so "0x10" leaves the unit "x10", which has no scale and is
    // rejected. "2s" gives Digits 1, Unit "s", Scale 1000 and 2000 ms.
    while (Digits < Text.size() && std::isdigit(static_cast<unsigned char>(Text[Digits])))
        ++Digits;
    const std::string_view Unit = Text.substr(Digits);
    uint64_t Scale = 0;
    if (Unit.empty() || Unit == "ms")
        Scale = 1;
    else if (Unit == "s")
        Scale = 1000;
    else if (Unit == "m" || Unit == "min")
        Scale = 60000;
    // Text with no leading digits, such as "ms" alone, has no value even when its unit is known.
    const std::optional<uint64_t> Value = Digits > 0 ? ParseCardinal(Text.substr(0, Digits)) : std::nullopt;
    if (!Value || Scale == 0)
        throw CLI::ValidationError(What, "'" + Shown + "' is not a time (500, 500ms, 2s, 1m)");
    const uint64_t Ms = *Value * Scale;
    // A value above UINT32_MAX is rejected whatever the product wrapped to. Below that, the
    // product is at most about 2^48 and fits in 64 bits, so the Min..Max test is exact.
    if (*Value > UINT32_MAX || Ms < Min || Ms > Max)
        throw CLI::ValidationError(What, "'" + Shown + "' must be between " + std::to_string(Min) + " ms and " +
                                             std::to_string(Max) + " ms");
    return static_cast<uint32_t>(Ms);
}

rezidiz::TFrameData ParseHexBytes(std::string_view Text, const std::string& What)
{
    if (Text.size() >= 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X'))
        Text.remove_prefix(2);
    rezidiz::TFrameData Bytes;
    // The first digit of the pair now being read, or -1 between bytes. "0x0A:ff" gives 0x0A and
    // 0xFF.
    int High = -1;
    for (char C : Text) {
        if (C == ' ' || C == ':' || C == '-') {
            // A separator between the two digits of one byte, as in "A B", is an error and is not
            // skipped.
            if (High >= 0)
                throw CLI::ValidationError(What, "hex bytes need two digits each");
            continue;
        }
        const int Digit = HexDigitValue(C);
        if (Digit < 0)
            throw CLI::ValidationError(What, "'" + std::string(1, C) + "' is not a hex digit");
        if (High < 0) {
            High = Digit;
        } else {
            Bytes.push_back(static_cast<uint8_t>(High * 16 + Digit));
            High = -1;
        }
    }
    if (High >= 0)
        throw CLI::ValidationError(What, "hex bytes need two digits each");
    return Bytes;
}

std::string HexString(const uint8_t* Data, size_t Size)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string Text;
    Text.reserve(Size * 2);
    for (size_t i = 0; i < Size; ++i) {
        // High nibble first, so 0xA5 becomes "A5".
        Text += Digits[Data[i] >> 4];
        Text += Digits[Data[i] & 0x0F];
    }
    return Text;
}

std::string HexString(const rezidiz::TFrameData& Data)
{
    return HexString(Data.data(), Data.size());
}

std::string HexWord(uint16_t Value)
{
    // Big-endian order: 1234 (0x04D2) gives the bytes 04 and D2, and so "0x04D2".
    const uint8_t Bytes[2] = {static_cast<uint8_t>(Value >> 8), static_cast<uint8_t>(Value & 0xFF)};
    return "0x" + HexString(Bytes, 2);
}

}  // namespace zelvo::cli
