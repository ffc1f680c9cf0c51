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

}  // namespace zelvo
