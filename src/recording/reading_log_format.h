#pragma once
// The lines of the readings log: one line per successful read of the whole
// image. Host time (ISO 8601 with milliseconds and zone offset), the device's
// data-set time, its read counter, then for each of the eight sensors its
// status text, value, unit ("°C" where the device says "C"), gas,
// temperature (°C) and raw millivolts. A log of several devices has their
// address after the host time.

#include <chrono>
#include <string>
#include <vector>

namespace zelvo {

struct TZelvoReading;

// "Host time,Device time,Read counter,Sensor 1 status,Sensor 1 value,...",
// with the line end; "Host time,Address,Device time,..." WithAddress.
std::string ReadingLogHeader(bool WithAddress = false);
// Headers of earlier versions with the same columns, under which an existing
// log is continued.
std::vector<std::string> EarlierReadingLogHeaders(bool WithAddress = false);
// Reading, read at HostTime.
std::string ReadingLogLine(const TZelvoReading& Reading, std::chrono::system_clock::time_point HostTime,
                           bool WithAddress = false);

}  // namespace zelvo
