#include "cli/numbers.h"

#include <CLI/CLI.hpp>

#include <cctype>

namespace zelvo::cli {

namespace {

int DigitValue(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

}  // namespace

uint32_t ParseNumber(std::string_view Text, uint32_t Min, uint32_t Max, const std::string& What)
{
    const std::string Shown(Text);
    uint32_t Base = 10;
    if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
        Base = 16;
        Text.remove_prefix(2);
    }
    if (Text.empty())
        throw CLI::ValidationError(What, "'" + Shown + "' is not a number");
    uint64_t Value = 0;
    for (char C : Text) {
        const int Digit = DigitValue(C);
        if (Digit < 0 || static_cast<uint32_t>(Digit) >= Base)
            throw CLI::ValidationError(What, "'" + Shown + "' is not a number");
        Value = Value * Base + static_cast<uint32_t>(Digit);
        if (Value > Max)
            break;  // keeps the value from overflowing; it is out of range anyway
    }
    if (Value < Min || Value > Max)
        throw CLI::ValidationError(
            What, "'" + Shown + "' must be between " + std::to_string(Min) + " and " + std::to_string(Max));
    return static_cast<uint32_t>(Value);
}

rezidiz::TFrameData ParseHexBytes(std::string_view Text, const std::string& What)
{
    if (Text.size() >= 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X'))
        Text.remove_prefix(2);
    rezidiz::TFrameData Bytes;
    int High = -1;
    for (char C : Text) {
        if (C == ' ' || C == ':' || C == '-') {
            if (High >= 0)
                throw CLI::ValidationError(What, "hex bytes need two digits each");
            continue;
        }
        const int Digit = DigitValue(C);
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
    const uint8_t Bytes[2] = {static_cast<uint8_t>(Value >> 8), static_cast<uint8_t>(Value & 0xFF)};
    return "0x" + HexString(Bytes, 2);
}

}  // namespace zelvo::cli
