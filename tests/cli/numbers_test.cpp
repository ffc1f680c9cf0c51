/*
 * Checks the two parsers of command-line values: ParseNumber, which takes decimal or 0x-prefixed
 * hex within given bounds, and ParseHexBytes, which turns pairs of hex digits into bytes. Both
 * reject bad input with CLI::ValidationError, and the message starts with the name passed as last
 * argument.
 */
#include "cli/numbers.h"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

namespace {

using zelvo::cli::ParseHexBytes;
using zelvo::cli::ParseNumber;

TEST(ParseNumber, TakesDecimalAndHexWithinTheRange)
{
    const struct {
        const char* Text;
        uint32_t Value;
    } Cases[] = {{"0", 0}, {"42", 42}, {"010", 10}, {"0x2A", 42}, {"0X2a", 42}, {"65535", 65535}, {"0xFFFF", 65535}};
    for (const auto& Case : Cases)
        EXPECT_EQ(ParseNumber(Case.Text, 0, 65535, "N"), Case.Value) << Case.Text;
    EXPECT_EQ(ParseNumber("4294967295", 0, 4294967295u, "N"), 4294967295u);
}

TEST(ParseNumber, RefusesWhatIsNoNumberOrOutOfRange)
{
    // Empty text, signs, spaces, fractions, stray letters and values past the bound all fail; the
    // last string does not even fit in 64 bits.
    for (const char* Text : {"", "0x", "x10", "-1", "+1", "1.5", "12a", "0x1G", " 1", "65536", "99999999999999999999"})
        EXPECT_THROW(ParseNumber(Text, 0, 65535, "N"), CLI::ValidationError) << "'" << Text << "'";
    EXPECT_THROW(ParseNumber("0", 1, 125, "COUNT"), CLI::ValidationError);
    try {
        ParseNumber("300", 0, 255, "--address");
        FAIL() << "nothing raised";
    } catch (const CLI::ValidationError& E) {
        EXPECT_STREQ(E.what(), "--address: '300' must be between 0 and 255");
    }
}

TEST(ParseHexBytes, TakesDigitPairsWithOrWithoutSeparators)
{
    const rezidiz::TFrameData Expected{0x00, 0x01, 0xAB, 0xCD};
    for (const char* Text : {"0001abCD", "00 01 ab cd", "00:01:AB:CD", "0x0001ABCD", "00-01-ab-cd"})
        EXPECT_EQ(ParseHexBytes(Text, "DATA"), Expected) << Text;
    EXPECT_TRUE(ParseHexBytes("", "DATA").empty());
    // Odd digit counts and non-hex characters fail, while an empty string gives no bytes.
    for (const char* Text : {"0", "001", "0 01", "zz", "00 0g"})
        EXPECT_THROW(ParseHexBytes(Text, "DATA"), CLI::ValidationError) << Text;
}

}  // namespace
