#pragma once
// The lines of the readings log: one line per successful read of the whole
// image. Host time (ISO 8601 with milliseconds and zone offset), the device's
// data-set time, its read counter, then for each of the eight sensors its
// status text, value, unit, gas, temperature (°C) and raw millivolts.

#include <chrono>
#include <string>

namespace zelvo {

class TZelvoModbus;

// "Host time,Device time,Read counter,Sensor 1 status,Sensor 1 value,...",
// with the line end.
std::string ReadingLogHeader();
// What Device holds after its last decode, read at HostTime.
std::string ReadingLogLine(const TZelvoModbus& Device, std::chrono::system_clock::time_point HostTime);

}  // namespace zelvo
