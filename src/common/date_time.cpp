/*
 * Converts between calendar fields and day-count date-times, using the std::chrono civil calendar
 * for the date and millisecond arithmetic for the time of day. EncodeDateTime checks the fields
 * and builds the double, and DecodeDateTime takes it apart again. The MS-DOS and system-clock
 * conversions both go through these two, so the year range 1..9999 set by FirstDay and LastDay
 * applies to them as well.
 */
#include "common/date_time.h"

#include <cmath>
#include <ctime>

namespace zelvo {

namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr int64_t MSecsPerDay = 24 * 60 * 60 * 1000;
constexpr int32_t MinYear = 1;
constexpr int32_t MaxYear = 9999;
constexpr int32_t MinDosYear = 1980;
// Seven year bits hold 0..127, so the packed form reaches 1980 + 127 = 2107.
constexpr int32_t MaxDosYear = 1980 + 127;

constexpr year_month_day MakeDate(int32_t Year, int32_t Month, int32_t Day)
{
    return year_month_day{std::chrono::year{Year}, std::chrono::month{static_cast<unsigned>(Month)},
                          std::chrono::day{static_cast<unsigned>(Day)}};
}

constexpr int32_t DayNumber(const year_month_day& Date)
{
    // sys_days counts from 1 January 1970; adding UnixDateDelta moves the count to 30 December
    // 1899, so 1 January 1970 gives 25569 and 29 December 1899 gives -1.
    return static_cast<int32_t>(sys_days{Date}.time_since_epoch().count()) + UnixDateDelta;
}

// Day numbers of 1 January 1 and 31 December 9999.
constexpr int32_t FirstDay = DayNumber(MakeDate(MinYear, 1, 1));
constexpr int32_t LastDay = DayNumber(MakeDate(MaxYear, 12, 31));

}  // namespace

bool IsLeapYear(int32_t Year)
{
    return std::chrono::year{Year}.is_leap();
}

int32_t DaysInMonth(int32_t Year, int32_t Month)
{
    if (Month < 1 || Month > 12)
        return 0;
    const std::chrono::year_month_day_last Last{
        std::chrono::year{Year}, std::chrono::month_day_last{std::chrono::month{static_cast<unsigned>(Month)}}};
    // The last day of the month follows the leap-year rule, so February gives 29 in 2000 and 28 in
    // 1900.
    return static_cast<int32_t>(static_cast<unsigned>(Last.day()));
}

std::optional<TDateTime> EncodeDateTime(const TDateTimeParts& Parts)
{
    if (Parts.Year < MinYear || Parts.Year > MaxYear || Parts.Month < 1 || Parts.Month > 12 || Parts.Day < 1
        || Parts.Day > DaysInMonth(Parts.Year, Parts.Month))
        return std::nullopt;
    if (Parts.Hour < 0 || Parts.Hour > 23 || Parts.Minute < 0 || Parts.Minute > 59 || Parts.Second < 0
        || Parts.Second > 59 || Parts.MilliSecond < 0 || Parts.MilliSecond > 999)
        return std::nullopt;

    const double Date = DayNumber(MakeDate(Parts.Year, Parts.Month, Parts.Day));
    const int64_t MSecs =
        ((int64_t(Parts.Hour) * 60 + Parts.Minute) * 60 + Parts.Second) * 1000 + Parts.MilliSecond;
    // Dividing by a day's milliseconds gives the fraction: 06:00 is 21,600,000 / 86,400,000 =
    // 0.25, so 29 December 1899 at 06:00 becomes -1 - 0.25 = -1.25.
    const double Time = double(MSecs) / double(MSecsPerDay);
    // Before the epoch the fraction still runs forward from midnight, so it
    // moves away from zero.
    return Date < 0 ? Date - Time : Date + Time;
}

TDateTimeParts DecodeDateTime(TDateTime Value)
{
    // The bounds allow one day past each end because a value such as FirstDay - 0.5 truncates to
    // day FirstDay with a half-day fraction. The day is checked again after rounding.
    if (!std::isfinite(Value) || Value < FirstDay - 1 || Value > LastDay + 1)
        return {};

    const double Whole = std::trunc(Value);
    int32_t Day = static_cast<int32_t>(Whole);
    // fabs reads the fraction forward from midnight for negative values too: -1.25 gives day -1
    // and 0.25 * 86,400,000 = 21,600,000 ms, which is 06:00.
    int64_t MSecs = std::llround(std::fabs(Value - Whole) * double(MSecsPerDay));
    // Rounding can reach a whole day. For example, 0.9999999999 rounds to 86,400,000 ms, which
    // becomes midnight of the next day.
    if (MSecs >= MSecsPerDay) {
        MSecs -= MSecsPerDay;
        ++Day;
    }
    if (Day < FirstDay || Day > LastDay)
        return {};

    const year_month_day Date{sys_days{std::chrono::days{Day - UnixDateDelta}}};
    TDateTimeParts Parts;
    Parts.Year = static_cast<int32_t>(Date.year());
    Parts.Month = static_cast<int32_t>(static_cast<unsigned>(Date.month()));
    Parts.Day = static_cast<int32_t>(static_cast<unsigned>(Date.day()));
    Parts.MilliSecond = static_cast<int32_t>(MSecs % 1000);
    MSecs /= 1000;
    Parts.Second = static_cast<int32_t>(MSecs % 60);
    MSecs /= 60;
    Parts.Minute = static_cast<int32_t>(MSecs % 60);
    Parts.Hour = static_cast<int32_t>(MSecs / 60);
    return Parts;
}

std::optional<TDateTime> DosDateTimeToDateTime(uint32_t DosDateTime)
{
    const uint32_t Date = DosDateTime >> 16;
    const uint32_t Time = DosDateTime & 0xFFFF;
    TDateTimeParts Parts;
    // Fields are taken as packed, with no checks of their own. A month or day of 0, or a stored
    // seconds value of 30 or 31 (doubled to 60 or 62), then fails in EncodeDateTime and gives
    // nothing.
    Parts.Year = int32_t(Date >> 9) + MinDosYear;
    Parts.Month = int32_t((Date >> 5) & 0x0F);
    Parts.Day = int32_t(Date & 0x1F);
    Parts.Hour = int32_t(Time >> 11);
    Parts.Minute = int32_t((Time >> 5) & 0x3F);
    Parts.Second = int32_t(Time & 0x1F) * 2;
    return EncodeDateTime(Parts);
}

uint32_t DateTimeToDosDateTime(TDateTime Value)
{
    const TDateTimeParts Parts = DecodeDateTime(Value);
    // A value DecodeDateTime cannot read gives 30 December 1899, which lies before 1980, so it
    // also ends up as 0.
    if (Parts.Year < MinDosYear || Parts.Year > MaxDosYear)
        return 0;
    const uint32_t Date = uint32_t(Parts.Year - MinDosYear) << 9 | uint32_t(Parts.Month) << 5 | uint32_t(Parts.Day);
    // Dividing by 2 drops an odd second: 10:15:37 is stored as 18 and reads back as 36.
    const uint32_t Time = uint32_t(Parts.Hour) << 11 | uint32_t(Parts.Minute) << 5 | uint32_t(Parts.Second / 2);
    return Date << 16 | Time;
}

TDateTime SystemClockToDateTime(std::chrono::system_clock::time_point Point)
{
    using namespace std::chrono;
    // Flooring rather than truncating keeps the milliseconds below at 0..999 for points before
    // 1970 as well.
    const auto Seconds = floor<seconds>(Point);
    const std::time_t Time = system_clock::to_time_t(Seconds);
    std::tm Local{};
    if (localtime_r(&Time, &Local) == nullptr)
        return 0;
    TDateTimeParts Parts;
    Parts.Year = Local.tm_year + 1900;
    Parts.Month = Local.tm_mon + 1;
    Parts.Day = Local.tm_mday;
    Parts.Hour = Local.tm_hour;
    Parts.Minute = Local.tm_min;
    // A leap second shows as second 60; keep it inside the minute.
    Parts.Second = Local.tm_sec > 59 ? 59 : Local.tm_sec;
    Parts.MilliSecond = static_cast<int32_t>(duration_cast<milliseconds>(Point - Seconds).count());
    // A local year outside 1..9999 gives 0, which is 30 December 1899 at midnight.
    return EncodeDateTime(Parts).value_or(0);
}

std::chrono::system_clock::time_point DateTimeToSystemClock(TDateTime Value)
{
    const TDateTimeParts Parts = DecodeDateTime(Value);
    std::tm Local{};
    Local.tm_year = Parts.Year - 1900;
    Local.tm_mon = Parts.Month - 1;
    Local.tm_mday = Parts.Day;
    Local.tm_hour = Parts.Hour;
    Local.tm_min = Parts.Minute;
    Local.tm_sec = Parts.Second;
    Local.tm_isdst = -1;  // let the time zone rules decide
    const std::time_t Time = std::mktime(&Local);
    return std::chrono::system_clock::from_time_t(Time) + std::chrono::milliseconds(Parts.MilliSecond);
}

}  // namespace zelvo
