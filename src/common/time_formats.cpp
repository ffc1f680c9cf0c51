/*
 * Formats local host times and device date-time values in several texts. Each host function splits
 * a time point into local calendar fields plus a millisecond through LocalParts, then hands them
 * to one printer that differs only in the date/time separator; the device functions share
 * DeviceText the same way. The ISO variant takes the zone offset from the same local breakdown, so
 * offset and clock fields describe one moment.
 */
#include "common/time_formats.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace zelvo {

namespace {

// A point split into its local calendar fields and its millisecond.
struct TLocalParts {
    std::tm Local{};
    int Milli = 0;
};

TLocalParts LocalParts(std::chrono::system_clock::time_point Point)
{
    using namespace std::chrono;
    const auto Ms = duration_cast<milliseconds>(Point.time_since_epoch()).count();
    // Floor division, so that times before 1970 keep a positive millisecond.
    const std::time_t Seconds = static_cast<std::time_t>(Ms >= 0 ? Ms / 1000 : (Ms - 999) / 1000);
    TLocalParts Parts;
    Parts.Milli = static_cast<int>(Ms - int64_t(Seconds) * 1000);
    // localtime_r applies the host's zone rules, including daylight saving, for that particular
    // moment.
    localtime_r(&Seconds, &Parts.Local);
    return Parts;
}

// "2026-12-15" + Separator + "08:03:07.123"
std::string DateTimeText(const TLocalParts& Parts, char Separator)
{
    const std::tm& L = Parts.Local;
    char Text[64];
    std::snprintf(Text, sizeof Text, "%04d-%02d-%02d%c%02d:%02d:%02d.%03d", L.tm_year + 1900, L.tm_mon + 1, L.tm_mday,
                  Separator, L.tm_hour, L.tm_min, L.tm_sec, Parts.Milli);
    return Text;
}

std::string DeviceText(TDateTime Value, char Separator)
{
    // Zero is the device's "no valid date" value and gives empty text instead of a decoded date.
    if (Value == 0)
        return {};
    const TDateTimeParts Parts = DecodeDateTime(Value);
    char Text[48];
    std::snprintf(Text, sizeof Text, "%04d-%02d-%02d%c%02d:%02d:%02d", Parts.Year, Parts.Month, Parts.Day, Separator,
                  Parts.Hour, Parts.Minute, Parts.Second);
    return Text;
}

}  // namespace

std::string IsoLocalTime(std::chrono::system_clock::time_point Point)
{
    const TLocalParts Parts = LocalParts(Point);
    // Dividing tm_gmtoff's seconds by 60 gives minutes: 19800 becomes 330, printed "+05:30".
    const int Offset = static_cast<int>(Parts.Local.tm_gmtoff / 60);  // minutes east of UTC
    const int AbsOffset = std::abs(Offset);
    char Zone[16];
    std::snprintf(Zone, sizeof Zone, "%c%02d:%02d", Offset < 0 ? '-' : '+', AbsOffset / 60, AbsOffset % 60);
    return DateTimeText(Parts, 'T') + Zone;
}

std::string IsoLocalTimeWithoutZone(std::chrono::system_clock::time_point Point)
{
    return DateTimeText(LocalParts(Point), 'T');
}

std::string LocalDateTimeText(std::chrono::system_clock::time_point Point)
{
    return DateTimeText(LocalParts(Point), ' ');
}

std::string LocalTimeOfDayText(std::chrono::system_clock::time_point Point)
{
    const TLocalParts Parts = LocalParts(Point);
    char Text[32];
    std::snprintf(Text, sizeof Text, "%02d:%02d:%02d.%03d", Parts.Local.tm_hour, Parts.Local.tm_min,
                  Parts.Local.tm_sec, Parts.Milli);
    return Text;
}

std::string IsoDeviceTime(TDateTime Value)
{
    return DeviceText(Value, 'T');
}

std::string DeviceDateTimeText(TDateTime Value)
{
    return DeviceText(Value, ' ');
}

}  // namespace zelvo
