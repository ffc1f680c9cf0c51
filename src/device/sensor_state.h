#pragma once
// What a sensor's status flag says, for code that has the flag without the
// device component (the trend).

#include <cstdint>
#include <string_view>

namespace zelvo {

// "OK", "Warmup", "Thermocouple break", ... as the device component shows it.
std::string_view SensorStateText(uint8_t Flag);
// The picture of that state (device/image_indices.h).
int32_t SensorStateImage(uint8_t Flag);
// Whether the sensor's value is a measurement: not while its status is an
// error or "Unknow" (a warming-up sensor measures, not yet settled).
bool SensorHasReading(uint8_t Flag);
// What stands where a sensor without a reading would show its value.
inline constexpr std::string_view NoReadingText = "\u2014";

}  // namespace zelvo
