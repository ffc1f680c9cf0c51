#pragma once
// Home Assistant's MQTT discovery: retained config messages, one per entity
// of a device, each reading its state from the device's state topic:
// - per fitted sensor a sensor entity (its gas as name, its unit, a device
//   class only where Home Assistant has one that takes that unit) and a
//   binary sensor of device class "problem", on while the sensor reports an
//   error or the unknown status;
// - per relay (the device's alarm outputs, 0 to 8) a binary sensor.
// Every entity expires (turns unavailable) when no reading renewed it
// within ExpireAfter, so a frozen bridge or device never leaves its last
// value standing. Announced after the device's first good read (gas and
// unit come from its reading) and again when they change; an entity no
// longer announced is removed with an empty retained config.

#include "mqtt/publish_queue.h"
#include "mqtt/topics.h"

#include <cstdint>
#include <optional>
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
    uint32_t ExpireAfter = 0;  // seconds; 0: never
};

// The sensor entities of the fitted sensors (those with a gas).
std::vector<TOutgoingMessage> DiscoveryConfigs(const TDiscoveredDevice& Where, const TZelvoReading& Reading);
// The problem binary sensors of the fitted sensors.
std::vector<TOutgoingMessage> ProblemConfigs(const TDiscoveredDevice& Where, const TZelvoReading& Reading);
// A binary sensor per relay.
std::vector<TOutgoingMessage> RelayConfigs(const TDiscoveredDevice& Where, const TZelvoReading& Reading);
// All of a device's entities.
std::vector<TOutgoingMessage> DeviceDiscovery(const TDiscoveredDevice& Where, const TZelvoReading& Reading);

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
// Text as a string literal of a template: quoted, its backslashes, quotes
// and line breaks escaped, so that it stays one literal whatever it holds.
std::string TemplateString(const std::string& Text);

// The node id of a device in discovery topics: "zelvo_LINE_ADDRESS".
std::string DiscoveryNodeId(const std::string& Line, uint8_t Address);
// The address of this line's device that a discovery config topic
// (PREFIX/COMPONENT/NODE/OBJECT/config) belongs to; nothing for a topic of
// another line or not ours.
std::optional<uint8_t> DiscoveredAddress(const std::string& DiscoveryPrefix, const std::string& Line,
                                         const std::string& Topic);

}  // namespace zelvo::mqtt
