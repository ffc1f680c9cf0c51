#include "common/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zelvo {

namespace {

constexpr int SignificantDigits = 8;
constexpr int Decimals = 2;
// Enough digits to tell a value that lies exactly halfway between two
// roundings from its neighbours (doubles differ within 17 digits).
constexpr int ExactDigitCount = 40;

// A magnitude as decimal digits, the first one standing for 10^Exponent.
struct TDecimal {
    std::string Digits;
    int Exponent = 0;
};

TDecimal DecimalOf(double Magnitude)
{
    char Buffer[64];
    std::snprintf(Buffer, sizeof Buffer, "%.*e", ExactDigitCount - 1, Magnitude);
    TDecimal Decimal;
    Decimal.Digits = std::string(1, Buffer[0]) + std::string(Buffer + 2, ExactDigitCount - 1);
    Decimal.Exponent = std::atoi(std::strchr(Buffer, 'e') + 1);
    return Decimal;
}

// Keeps the first Count digits, rounding half away from zero as people do by
// hand (0.125 gives 0.13). Count may be 0 or less: the value then rounds to
// 0 or, at Count 0 from a first digit of 5 and more, to one unit above it.
TDecimal Rounded(const TDecimal& Value, int Count)
{
    TDecimal Result;
    if (Count <= 0) {
        const bool Up = Count == 0 && Value.Digits[0] >= '5';
        Result.Digits = Up ? "1" : "0";
        Result.Exponent = Up ? Value.Exponent + 1 : 0;
        return Result;
    }
    Result.Digits = Value.Digits.substr(0, size_t(Count));
    Result.Exponent = Value.Exponent;
    if (Value.Digits[size_t(Count)] < '5')
        return Result;
    int i = Count - 1;
    while (i >= 0 && Result.Digits[size_t(i)] == '9')
        Result.Digits[size_t(i--)] = '0';
    if (i >= 0) {
        ++Result.Digits[size_t(i)];
    } else {
        // 9.99 became 10.0: one digit more in front, the last one dropped.
        Result.Digits.pop_back();
        Result.Digits.insert(Result.Digits.begin(), '1');
        ++Result.Exponent;
    }
    return Result;
}

std::string Utf8Of(char32_t Code)
{
    std::string Text;
    if (Code < 0x80) {
        Text += char(Code);
    } else if (Code < 0x800) {
        Text += char(0xC0 | (Code >> 6));
        Text += char(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
        Text += char(0xE0 | (Code >> 12));
        Text += char(0x80 | ((Code >> 6) & 0x3F));
        Text += char(0x80 | (Code & 0x3F));
    } else {
        Text += char(0xF0 | (Code >> 18));
        Text += char(0x80 | ((Code >> 12) & 0x3F));
        Text += char(0x80 | ((Code >> 6) & 0x3F));
        Text += char(0x80 | (Code & 0x3F));
    }
    return Text;
}

// Separator characters that are no Unicode scalar value (or none at all)
// fall back to the C locale's.
std::string SeparatorText(wchar_t Character, const char* Fallback)
{
    const auto Code = static_cast<char32_t>(Character);
    if (Code == 0 || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
        return Fallback;
    return Utf8Of(Code);
}

std::string Grouped(const std::string& Digits, const std::string& Separator)
{
    std::string Text;
    for (size_t i = 0; i < Digits.size(); ++i) {
        if (i > 0 && (Digits.size() - i) % 3 == 0)
            Text += Separator;
        Text += Digits[i];
    }
    return Text;
}

// Mantissa: the significant digits, the first before the decimal point;
// Exponent: 8 or more.
std::string Scientific(std::string Mantissa, int Exponent, bool Negative, const TFormatSettings& Settings)
{
    while (Mantissa.size() > 1 && Mantissa.back() == '0')
        Mantissa.pop_back();
    std::string Text = Negative ? "-" : "";
    Text += Mantissa[0];
    if (Mantissa.size() > 1)
        Text += Settings.DecimalSeparator + Mantissa.substr(1);
    Text += "E+" + std::to_string(Exponent);
    return Text;
}

TFormatSettings& StoredDefault()
{
    static TFormatSettings Settings = UserFormatSettings();
    return Settings;
}

}  // namespace

TFormatSettings FormatSettingsOf(const std::locale& Locale)
{
    // The wide facet holds separators beyond one byte whole; the narrow one
    // keeps only their first byte.
    const auto& Punctuation = std::use_facet<std::numpunct<wchar_t>>(Locale);
    TFormatSettings Settings;
    Settings.DecimalSeparator = SeparatorText(Punctuation.decimal_point(), ".");
    Settings.ThousandSeparator = SeparatorText(Punctuation.thousands_sep(), ",");
    return Settings;
}

TFormatSettings UserFormatSettings()
{
    try {
        return FormatSettingsOf(std::locale(""));
    } catch (const std::runtime_error&) {
        // The environment names a locale this system does not have.
        return TFormatSettings{};
    }
}

const TFormatSettings& DefaultFormatSettings()
{
    return StoredDefault();
}

void SetDefaultFormatSettings(const TFormatSettings& Settings)
{
    StoredDefault() = Settings;
}

std::string FormatNumber(double Value, const TFormatSettings& Settings)
{
    if (std::isnan(Value))
        return "NaN";
    if (std::isinf(Value))
        return Value < 0 ? "-INF" : "INF";

    const bool Negative = std::signbit(Value);
    const TDecimal Exact = DecimalOf(std::fabs(Value));
    // One rounding: to 8 significant digits, or to the 2 decimals where those
    // come first.
    const TDecimal Kept = Rounded(Exact, std::min(SignificantDigits, Exact.Exponent + 1 + Decimals));

    if (Kept.Exponent >= SignificantDigits)
        return Scientific(Kept.Digits, Kept.Exponent, Negative, Settings);

    // Digit for 10^Position; places beyond the kept digits are 0.
    auto DigitAt = [&Kept](int Position) {
        const int i = Kept.Exponent - Position;
        return i >= 0 && i < int(Kept.Digits.size()) ? Kept.Digits[size_t(i)] : '0';
    };
    std::string Integer;
    for (int Position = std::max(Kept.Exponent, 0); Position >= 0; --Position)
        Integer += DigitAt(Position);
    std::string Fraction;
    for (int Position = -1; Position >= -Decimals; --Position)
        Fraction += DigitAt(Position);

    // A value that rounds to zero is written without a sign.
    const bool Zero = (Integer + Fraction).find_first_not_of('0') == std::string::npos;
    std::string Text = Negative && !Zero ? "-" : "";
    Text += Grouped(Integer, Settings.ThousandSeparator);
    Text += Settings.DecimalSeparator;
    Text += Fraction;
    return Text;
}

std::string FormatNumber(double Value)
{
    return FormatNumber(Value, DefaultFormatSettings());
}

}  // namespace zelvo
