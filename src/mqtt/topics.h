#pragma once
// The bridge's MQTT topics. Under a prefix (default "zelvo") each serial line
// has an id made from its port's stable name, and each device on it its
// address:
//   PREFIX/LINE/availability            the bridge: online, or offline by its last will
//   PREFIX/LINE/ADDRESS/state           the device's reading (retained)
//   PREFIX/LINE/ADDRESS/availability    the device: online while it answers
//   PREFIX/LINE/ADDRESS/journal         the device's journal events (not retained)
//   PREFIX/LINE/journal                 the line's journal events (not retained)
//   PREFIX/LINE/ADDRESS/maintenance     its sensors' bump tests and calibrations due (retained)
// Topic levels never contain the MQTT wildcards '+' and '#', a '/', a
// control character or a blank.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::mqtt {

// A name made safe as one topic level: every character other than letters,
// digits, '-', '_' and '.' becomes '_'; an empty name becomes "_".
std::string TopicLevel(const std::string& Name);

// The line id of a port: the file name of its stable /dev/serial/by-id name
// when it has one, else its path below /dev ("ttyUSB0", "pts_3"), made safe.
std::string LineId(const std::string& PortPath, const std::string& ByIdPath = {});

// Refuses, with std::invalid_argument saying why, a prefix that MQTT forbids
// in a topic name or that would not be ours: empty, invalid UTF-8, control
// characters, the wildcards '+' and '#', or a leading '$' (the broker's own
// topics such as $SYS).
void CheckTopicPrefix(const std::string& Prefix);
// A checked prefix made safe level by level ("plant/zelvo" stays two levels).
std::string TopicPrefix(const std::string& Prefix);

struct TDeviceTopics {
    std::string Bridge;        // PREFIX/LINE/availability
    std::string State;         // PREFIX/LINE/ADDRESS/state
    std::string Availability;  // PREFIX/LINE/ADDRESS/availability
    std::string Journal;       // PREFIX/LINE/ADDRESS/journal
    std::string Maintenance;   // PREFIX/LINE/ADDRESS/maintenance
};

TDeviceTopics DeviceTopics(const std::string& Prefix, const std::string& Line, uint8_t Address);
std::string BridgeAvailabilityTopic(const std::string& Prefix, const std::string& Line);
std::string LineJournalTopic(const std::string& Prefix, const std::string& Line);

// The filters of what the bridge keeps retained per device on Line: its
// state, availability and maintenance ("PREFIX/LINE/+/state", ...).
std::vector<std::string> RetainedDeviceFilters(const std::string& Prefix, const std::string& Line);
// The address of a device's retained topic (state, availability or
// maintenance) of Line; none for any other topic, the bridge's own included.
std::optional<uint8_t> RetainedDeviceAddress(const std::string& Prefix, const std::string& Line,
                                             const std::string& Topic);

}  // namespace zelvo::mqtt
