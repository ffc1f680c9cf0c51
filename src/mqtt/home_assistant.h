#pragma once
// Home Assistant's MQTT discovery: one config message per fitted sensor of a
// device, so that each appears as a sensor entity with its gas, unit and
// device class where one fits, reading its value from the device's state
// topic. Announced after the device's first good read (gas and unit come
// from its reading) and again when they change.

#include "mqtt/publish_queue.h"
#include "mqtt/topics.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo {
struct TZelvoReading;
}

namespace zelvo::mqtt {

struct TDiscoveredDevice {
    std::string DiscoveryPrefix = "homeassistant";
    std::string Line;  // the line id
    uint8_t Address = 0;
    TDeviceTopics Topics;
};

// Retained config messages for the sensors of the reading that have a gas.
std::vector<TOutgoingMessage> DiscoveryConfigs(const TDiscoveredDevice& Where, const TZelvoReading& Reading);
// For the same sensors a "problem" binary sensor each, on while the sensor
// reports an error (its status picture is the red stop: a linearization
// error, a thermocouple break, a defective comparison point, an unknown
// error), read from the state topic as well.
std::vector<TOutgoingMessage> ProblemDiscoveryConfigs(const TDiscoveredDevice& Where, const TZelvoReading& Reading);

// The key of a sensor's bump test or calibration (Kind "bump-test" or
// "calibration") in the maintenance payload, and the object id of its
// entity: "sensor1_bump_test" (sensors counted from 0, as the other ids).
std::string MaintenanceKey(int32_t Sensor, const std::string& Kind);
// A binary sensor, on while that test or calibration is overdue, read from
// the device's maintenance topic.
TOutgoingMessage OverdueDiscoveryConfig(const TDiscoveredDevice& Where, int32_t Sensor, const std::string& Kind);

// The Home Assistant device class for a gas and unit as the device names
// them; empty when none fits.
std::string DeviceClassFor(const std::string& Gas, const std::string& Unit);
// The unit as Home Assistant expects it ("C" is "°C").
std::string HomeAssistantUnit(const std::string& Unit);

}  // namespace zelvo::mqtt
