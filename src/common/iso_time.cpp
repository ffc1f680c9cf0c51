/*
 * Formats a host time point as ISO 8601 local time with milliseconds and UTC offset, and a device
 * date-time value as zone-less ISO text, empty for zero.
 */
#include "common/iso_time.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace zelvo {

std::string IsoLocalTime(std::chrono::system_clock::time_point Point)
{
    using namespace std::chrono;
    const auto Ms = duration_cast<milliseconds>(Point.time_since_epoch()).count();
    // Floor division, so that times before 1970 keep a positive millisecond.
    const std::time_t Seconds = static_cast<std::time_t>(Ms >= 0 ? Ms / 1000 : (Ms - 999) / 1000);
    // With floor division, Ms = -1 gives Seconds = -1 and Milli = 999, i.e. 23:59:59.999 rather
    // than a negative millisecond.
    const auto Milli = static_cast<int>(Ms - int64_t(Seconds) * 1000);
    std::tm Local{};
    localtime_r(&Seconds, &Local);
    // tm_gmtoff is seconds east of UTC: 3600 prints "+01:00", -16200 prints "-04:30".
    const int Offset = static_cast<int>(Local.tm_gmtoff / 60);  // minutes east of UTC
    const int AbsOffset = std::abs(Offset);
    char Text[96];
    std::snprintf(Text, sizeof Text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", Local.tm_year + 1900,
                  Local.tm_mon + 1, Local.tm_mday, Local.tm_hour, Local.tm_min, Local.tm_sec, Milli,
                  Offset < 0 ? '-' : '+', AbsOffset / 60, AbsOffset % 60);
    return Text;
}

std::string IsoDeviceTime(TDateTime Value)
{
    if (Value == 0)
        return {};
    const TDateTimeParts Parts = DecodeDateTime(Value);
    char Text[32];
    std::snprintf(Text, sizeof Text, "%04d-%02d-%02dT%02d:%02d:%02d", Parts.Year, Parts.Month, Parts.Day, Parts.Hour,
                  Parts.Minute, Parts.Second);
    return Text;
}

}  // namespace zelvo
