#pragma once
// Date-time values as the device model keeps them: a double counting days
// since 30 December 1899, its fraction being the time of day. For values
// before that day the whole part counts days back and the fraction still
// counts forward from midnight (-1.25 is 29 December 1899, 06:00).

#include <chrono>
#include <cstdint>
#include <optional>

namespace zelvo {

using TDateTime = double;

// A calendar date and time of day, each field in its ordinary range
// (Month 1..12, Day 1..31, Hour 0..23, MilliSecond 0..999).
struct TDateTimeParts {
    int32_t Year = 1899;
    int32_t Month = 12;
    int32_t Day = 30;
    int32_t Hour = 0;
    int32_t Minute = 0;
    int32_t Second = 0;
    int32_t MilliSecond = 0;

    bool operator==(const TDateTimeParts&) const = default;
};

// Days between 30 December 1899 and 1 January 1970.
inline constexpr int32_t UnixDateDelta = 25569;

bool IsLeapYear(int32_t Year);
// Days of Month in Year; 0 for a month outside 1..12.
int32_t DaysInMonth(int32_t Year, int32_t Month);

// The date-time of Parts, or nothing when a field is out of range (years
// 1..9999, a day past the end of its month, second 60, ...).
std::optional<TDateTime> EncodeDateTime(const TDateTimeParts& Parts);
// The calendar fields of Value, the time rounded to the millisecond. A value
// that is not finite or lies outside the years 1..9999 gives 30 December 1899.
TDateTimeParts DecodeDateTime(TDateTime Value);

// A packed MS-DOS date and time: the date in the high 16 bits (bits 15-9 year
// since 1980, 8-5 month, 4-0 day), the time in the low 16 bits (bits 15-11
// hours, 10-5 minutes, 4-0 seconds / 2). Nothing when either is not a real
// date or time (month 0, 30 February, hour 24, seconds 60 and above, ...).
std::optional<TDateTime> DosDateTimeToDateTime(uint32_t DosDateTime);
// The packed MS-DOS form of Value (seconds rounded down to even); 0 for a
// value outside the years 1980..2107 that the form can hold.
uint32_t DateTimeToDosDateTime(TDateTime Value);

// Conversions to and from points in time, the date-time read as local time
// (time zone and daylight saving time of the environment).
TDateTime SystemClockToDateTime(std::chrono::system_clock::time_point Point);
std::chrono::system_clock::time_point DateTimeToSystemClock(TDateTime Value);

}  // namespace zelvo
