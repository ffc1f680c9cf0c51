#pragma once
// Times written for files and other programs, in ISO 8601.

#include "common/date_time.h"

#include <chrono>
#include <string>

namespace zelvo {

// Local time with milliseconds and the zone's offset from UTC at that moment:
// "2026-12-15T08:03:07.123+01:00".
std::string IsoLocalTime(std::chrono::system_clock::time_point Point);

// A date-time value of the device as it stands, without a zone (the device
// does not say which it keeps): "2026-12-15T08:03:06"; empty for 0, the value
// of a device that sent no valid date.
std::string IsoDeviceTime(TDateTime Value);

}  // namespace zelvo
