/*
 * Checks number formatting for display. Values appear in fixed notation with two decimals after
 * rounding to eight significant digits, or in scientific notation once the integer part would need
 * more than eight digits. NaN and infinity are covered, as are separators of any byte length.
 * Separators come from a locale, the user's environment or a replaceable default, and each case
 * runs with both dot-decimal and comma-decimal settings.
 */
#include "common/number_format.h"
#include "support/scoped_environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace zelvo {
namespace {

// The first string is the decimal point, the second the thousands separator.
const TFormatSettings English{".", ","};
const TFormatSettings German{",", "."};

struct TNumberCase {
    double Value;
    const char* English;
    const char* German;
};

TEST(NumberFormat, WritesEightSignificantDigitsWithTwoDecimals)
{
    // Rounding to two decimals comes before the sign is chosen: -0.004 and -0.0 both give 0.00
    // without a minus, and 99.996 carries up to 100.00.
    const TNumberCase Cases[] = {
        {0.0, "0.00", "0,00"},
        {20.0, "20.00", "20,00"},
        {1234.5, "1,234.50", "1.234,50"},
        {-1.5, "-1.50", "-1,50"},
        // As the device sends it: a single, widened. The 8 digits end at the
        // first decimal, so the second is 0.
        {double(1234567.891f), "1,234,567.90", "1.234.567,90"},
        {999.0, "999.00", "999,00"},
        {100000.0, "100,000.00", "100.000,00"},
        {-12345678.0, "-12,345,678.00", "-12.345.678,00"},
        {0.004, "0.00", "0,00"},
        {-0.004, "0.00", "0,00"},  // rounds to zero: no sign
        {-0.0, "0.00", "0,00"},
        {0.006, "0.01", "0,01"},
        {99.996, "100.00", "100,00"},
        // Exactly halfway: away from zero, at the decimals and at the 8 digits.
        {0.125, "0.13", "0,13"},
        {-0.375, "-0.38", "-0,38"},
        {double(1234567.25f), "1,234,567.30", "1.234.567,30"},
    };
    for (const auto& Case : Cases) {
        EXPECT_EQ(FormatNumber(Case.Value, English), Case.English) << Case.Value;
        EXPECT_EQ(FormatNumber(Case.Value, German), Case.German) << Case.Value;
    }
}

TEST(NumberFormat, ScientificBeyondEightIntegerDigits)
{
    // Eight significant digits are kept and trailing zeros dropped, so 123456789 becomes
    // 1.2345679E+8 and -2.5e10 becomes -2.5E+10. The exponent has no padding, and the decimal mark
    // follows the settings.
    const TNumberCase Cases[] = {
        {123456789.0, "1.2345679E+8", "1,2345679E+8"},
        {99999999.5, "1E+8", "1E+8"},  // rounds up into a ninth digit
        {1e9, "1E+9", "1E+9"},
        {-2.5e10, "-2.5E+10", "-2,5E+10"},
        {double(std::numeric_limits<float>::max()), "3.4028235E+38", "3,4028235E+38"},
    };
    for (const auto& Case : Cases) {
        EXPECT_EQ(FormatNumber(Case.Value, English), Case.English) << Case.Value;
        EXPECT_EQ(FormatNumber(Case.Value, German), Case.German) << Case.Value;
    }
    // 99999999.4 rounds to 99999999, still eight integer digits, so it stays fixed, unlike
    // 99999999.5 above.
    EXPECT_EQ(FormatNumber(99999999.4, English), "99,999,999.00");
}

TEST(NumberFormat, NotANumberAndInfinity)
{
    // NaN loses its sign while infinity keeps it.
    EXPECT_EQ(FormatNumber(std::nan(""), German), "NaN");
    EXPECT_EQ(FormatNumber(-std::nan(""), German), "NaN");
    EXPECT_EQ(FormatNumber(std::numeric_limits<double>::infinity(), German), "INF");
    EXPECT_EQ(FormatNumber(-std::numeric_limits<double>::infinity(), German), "-INF");
}

TEST(NumberFormat, MultiByteSeparators)
{
    // U+202F takes three bytes in UTF-8 and must be inserted whole between each group of three
    // digits.
    const TFormatSettings French{",", "\u202F"};
    EXPECT_EQ(FormatNumber(1234567.5, French), "1\u202F234\u202F567,50");
}

// A locale whose wide separators lie beyond one byte, as some real ones do.
class TWidePunctuation : public std::numpunct<wchar_t> {
protected:
    // Both characters lie above U+00FF, so cutting either to one byte would not give back the
    // character.
    wchar_t do_decimal_point() const override { return L'\u066B'; }
    wchar_t do_thousands_sep() const override { return L'\u202F'; }
};

TEST(NumberFormat, SettingsOfALocaleKeepWholeCharacters)
{
    EXPECT_EQ(FormatSettingsOf(std::locale::classic()), English);
    // The locale takes ownership of the facet made with new, as std::locale counts references to
    // its facets.
    const std::locale Wide(std::locale::classic(), new TWidePunctuation);
    EXPECT_EQ(FormatSettingsOf(Wide), (TFormatSettings{"\u066B", "\u202F"}));
}

TEST(NumberFormat, UserSettingsFallBackWhenTheLocaleIsMissing)
{
    // A locale name that cannot exist makes the environment's locale fail to load, and the
    // settings fall back to the English ones.
    TScopedEnvironment Locale("LC_ALL", "xx_NOWHERE.UTF-8");
    EXPECT_EQ(UserFormatSettings(), English);
}

TEST(NumberFormat, DefaultSettingsCanBeReplaced)
{
    // The default is shared state, so it is saved here and put back for the tests that follow.
    const TFormatSettings Saved = DefaultFormatSettings();
    SetDefaultFormatSettings(German);
    // Called without settings, FormatNumber uses the current default.
    EXPECT_EQ(FormatNumber(1234.5), "1.234,50");
    SetDefaultFormatSettings(English);
    EXPECT_EQ(FormatNumber(1234.5), "1,234.50");
    SetDefaultFormatSettings(Saved);
}

}  // namespace
}  // namespace zelvo
