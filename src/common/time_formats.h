#pragma once
// The program's time texts, one function per format, so that each format is
// written once: local times of the host (files, JSON, traffic, tooltips) and
// the device's own date-time values.

#include "common/date_time.h"

#include <chrono>
#include <string>

namespace zelvo {

// Local time with milliseconds and the zone's offset from UTC at that moment
// (ISO 8601): "2026-12-15T08:03:07.123+01:00".
std::string IsoLocalTime(std::chrono::system_clock::time_point Point);
// The same without the offset: "2026-12-15T08:03:07.123".
std::string IsoLocalTimeWithoutZone(std::chrono::system_clock::time_point Point);
// Local date and time with milliseconds, for people: "2026-12-15 08:03:07.123".
std::string LocalDateTimeText(std::chrono::system_clock::time_point Point);
// Local time of day with milliseconds: "08:03:07.123".
std::string LocalTimeOfDayText(std::chrono::system_clock::time_point Point);

// A date-time value of the device as it stands, without a zone (the device
// does not say which it keeps): "2026-12-15T08:03:06"; empty for 0, the value
// of a device that sent no valid date.
std::string IsoDeviceTime(TDateTime Value);
// The same for people: "2026-12-15 08:03:06"; empty for 0.
std::string DeviceDateTimeText(TDateTime Value);

}  // namespace zelvo
