/*
 * Checks conversion between calendar parts and a day count from 30 December 1899, with the time as
 * its fraction. It also covers rounding on decode, the 32-bit DOS date-and-time form, and local
 * time to and from the system clock. Each encode case is decoded back, so the two directions are
 * tested as inverses over years 1 to 9999.
 */
#include "common/date_time.h"
#include "support/scoped_environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

namespace zelvo {
namespace {

TEST(DateTime, EncodesDaysSinceTheEndOf1899)
{
    struct TCase {
        TDateTimeParts Parts;
        TDateTime Value;
    };
    // For 06:00 on 29 December 1899 the day gives -1 and six hours a quarter day, joined as -1.25.
    // From the epoch on, the parts simply add, as in 45292 + 0.5 for noon.
    const TCase Cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
        {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
        {{1970, 1, 1, 0, 0, 0, 0}, 25569.0},
        {{2024, 1, 1, 12, 0, 0, 0}, 45292.5},
        {{2024, 2, 29, 18, 0, 0, 0}, 45351.75},
        {{1899, 12, 29, 6, 0, 0, 0}, -1.25},  // before the epoch the time still runs forward
        {{1, 1, 1, 0, 0, 0, 0}, -693593.0},
        {{9999, 12, 31, 0, 0, 0, 0}, 2958465.0},
    };
    for (const auto& Case : Cases) {
        const auto Value = EncodeDateTime(Case.Parts);
        // ASSERT ends the case before an empty result is dereferenced.
        ASSERT_TRUE(Value) << Case.Value;
        EXPECT_DOUBLE_EQ(*Value, Case.Value);
        EXPECT_EQ(DecodeDateTime(Case.Value), Case.Parts) << Case.Value;
    }
}

TEST(DateTime, RefusesFieldsOutOfRange)
{
    // Each case breaks one field. These are 29 February in a non-leap year and in 1900 (divisible
    // by 100, not 400), days past the month's end, month 0 or 13, hour 24, minute or second 60,
    // millisecond 1000, year 0 or 10000, and a negative hour.
    const TDateTimeParts Cases[] = {
        {2023, 2, 29, 0, 0, 0, 0}, {2024, 2, 30, 0, 0, 0, 0}, {1900, 2, 29, 0, 0, 0, 0},
        {2024, 4, 31, 0, 0, 0, 0}, {2024, 0, 1, 0, 0, 0, 0},  {2024, 13, 1, 0, 0, 0, 0},
        {2024, 1, 0, 0, 0, 0, 0},  {2024, 1, 1, 24, 0, 0, 0}, {2024, 1, 1, 0, 60, 0, 0},
        {2024, 1, 1, 0, 0, 60, 0}, {2024, 1, 1, 0, 0, 0, 1000}, {0, 1, 1, 0, 0, 0, 0},
        {10000, 1, 1, 0, 0, 0, 0}, {2024, 1, 1, -1, 0, 0, 0},
    };
    for (const auto& Parts : Cases)
        EXPECT_FALSE(EncodeDateTime(Parts)) << Parts.Year << '-' << Parts.Month << '-' << Parts.Day << ' '
                                            << Parts.Hour << ':' << Parts.Minute << ':' << Parts.Second;
    // The top of every time field on the leap day of 2000, a year divisible by 400, is still
    // accepted.
    EXPECT_TRUE(EncodeDateTime({2000, 2, 29, 23, 59, 59, 999}));
}

TEST(DateTime, DecodeRoundsToTheMillisecondAndCarriesIntoTheNextDay)
{
    const TDateTimeParts Noon{2024, 6, 15, 12, 0, 0, 0};
    // 0.4 ms past noon rounds down to noon itself.
    EXPECT_EQ(DecodeDateTime(*EncodeDateTime(Noon) + 0.4 / 86400000.0), Noon);
    // 1e-10 of a day is about nine microseconds, so this rounds up to midnight. The carry moves
    // the date to 15 June rather than leaving 24:00 on the 14th.
    EXPECT_EQ(DecodeDateTime(45458.0 - 1e-10), (TDateTimeParts{2024, 6, 15, 0, 0, 0, 0}));
    // 3661.5 seconds are 1 h, 1 min and 1.5 s, so the half second becomes 500 ms.
    EXPECT_EQ(DecodeDateTime(45457.0 + 1.0 / 86400.0 * 3661.5),
              (TDateTimeParts{2024, 6, 14, 1, 1, 1, 500}));
}

TEST(DateTime, DecodeOfValuesWithoutADateGivesTheEpoch)
{
    // Default-constructed parts are what decode gives for any value outside years 1 to 9999 or
    // that is no number at all.
    const TDateTimeParts Epoch;
    EXPECT_EQ(DecodeDateTime(std::nan("")), Epoch);
    EXPECT_EQ(DecodeDateTime(std::numeric_limits<double>::infinity()), Epoch);
    EXPECT_EQ(DecodeDateTime(1e300), Epoch);
    EXPECT_EQ(DecodeDateTime(-1e9), Epoch);
    // 2958465 is 31 December 9999 above, so one more day is already out of range.
    EXPECT_EQ(DecodeDateTime(2958466.0), Epoch);  // 1 January 10000
}

TEST(DateTime, DosDateAndTime)
{
    struct TCase {
        uint32_t Dos;
        TDateTimeParts Parts;
    };
    // Each valid value must decode to its parts and encode back to the same 32 bits.
    const TCase Valid[] = {
        {0x58216000, {2024, 1, 1, 12, 0, 0, 0}},
        {0x58CF73CA, {2024, 6, 15, 14, 30, 20, 0}},
        {0x00210000, {1980, 1, 1, 0, 0, 0, 0}},
        {0xFF9FBF7D, {2107, 12, 31, 23, 59, 58, 0}},
        {0x585DBF7D, {2024, 2, 29, 23, 59, 58, 0}},
    };
    for (const auto& Case : Valid) {
        const auto Value = DosDateTimeToDateTime(Case.Dos);
        ASSERT_TRUE(Value) << std::hex << Case.Dos;
        EXPECT_EQ(DecodeDateTime(*Value), Case.Parts) << std::hex << Case.Dos;
        EXPECT_EQ(DateTimeToDosDateTime(*Value), Case.Dos);
    }

    const uint32_t Invalid[] = {
        0x00000000,  // month 0, day 0
        0x58200000,  // day 0
        0x59A10000,  // month 13
        0x585E0000,  // 30 February
        0x593F0000,  // 31 September
        0x5821C000,  // hour 24
        0x58210780,  // minute 60
        0x5821001E,  // seconds 60
        0x5821001F,  // seconds 62
    };
    for (const uint32_t Dos : Invalid)
        EXPECT_FALSE(DosDateTimeToDateTime(Dos)) << std::hex << Dos;
}

TEST(DateTime, DosFormHoldsOnlyItsYearsAndEvenSeconds)
{
    // Dates before 1980 or after 2107 have no DOS form and encode as 0, the same value refused
    // below as month 0, day 0.
    EXPECT_EQ(DateTimeToDosDateTime(*EncodeDateTime({1979, 12, 31, 23, 59, 59, 0})), 0u);
    EXPECT_EQ(DateTimeToDosDateTime(*EncodeDateTime({2108, 1, 1, 0, 0, 0, 0})), 0u);
    // The DOS form keeps seconds only in two-second steps and drops milliseconds. So 21.900 s is
    // cut down to 20 rather than rounded, giving the value of the 14:30:20 case.
    EXPECT_EQ(DateTimeToDosDateTime(*EncodeDateTime({2024, 6, 15, 14, 30, 21, 900})), 0x58CF73CAu);
}

TEST(DateTime, SystemClockInLocalTime)
{
    // Central European time with its summer time, spelt out so that no time
    // zone database is needed.
    TScopedEnvironment Zone("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // tzset makes the C library read TZ again after the scoped change; without it a zone read
    // earlier could stay in use.
    tzset();
    using namespace std::chrono;
    const sys_days Summer = year{2024} / June / 15;
    const sys_days Winter = year{2024} / January / 15;
    const auto SummerPoint = Summer + hours{12} + minutes{30} + seconds{20} + milliseconds{250};
    const auto WinterPoint = Winter + hours{12};

    // CET-1 is one hour east of UTC, and summer time adds another from the last Sunday of March to
    // that of October. So 12:30:20.250 UTC in June shows as 14:30:20.250, and January noon as
    // 13:00.
    EXPECT_EQ(DecodeDateTime(SystemClockToDateTime(SummerPoint)), (TDateTimeParts{2024, 6, 15, 14, 30, 20, 250}));
    EXPECT_EQ(DecodeDateTime(SystemClockToDateTime(WinterPoint)), (TDateTimeParts{2024, 1, 15, 13, 0, 0, 0}));
    // The reverse direction must bring the local parts back to the very same UTC time points.
    EXPECT_EQ(DateTimeToSystemClock(*EncodeDateTime({2024, 6, 15, 14, 30, 20, 250})), SummerPoint);
    EXPECT_EQ(DateTimeToSystemClock(*EncodeDateTime({2024, 1, 15, 13, 0, 0, 0})), WinterPoint);
}

}  // namespace
}  // namespace zelvo
