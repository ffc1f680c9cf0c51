#pragma once
// TJournalEvent: one row of the table `journal`, something that happened at
// a moment: a relay switched, a sensor's status changed, the data's
// freshness changed, the device restarted or its clock jumped, the line
// opened, closed, was lost or came back, the settings in use changed, or a
// technician recorded a bump test or a calibration.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

enum class TJournalKind : uint8_t {
    Relay,        // State "on" / "off"; Relay 0..8
    Sensor,       // State the new status text, Detail "was OK"; Sensor 1..8
    Freshness,    // State "live", "stale", "no-link"; Detail "was live"
    Restart,      // the read counter started again; Detail "read counter 812, then 3"
    Clock,        // the device's clock jumped; Detail "device clock moved by +3600 s"
    Link,         // State "opened", "closed", "lost", "waiting", "back"; Detail port and why
    Settings,     // State "changed"; Detail the settings in use
    BumpTest,     // State "passed" / "failed"; Detail the note, Person who did it; Sensor 1..8
    Calibration,  // as BumpTest
};

inline constexpr TJournalKind JournalKinds[] = {
    TJournalKind::Relay,   TJournalKind::Sensor,   TJournalKind::Freshness,
    TJournalKind::Restart, TJournalKind::Clock,    TJournalKind::Link,
    TJournalKind::Settings, TJournalKind::BumpTest, TJournalKind::Calibration};

// "relay", "sensor", "freshness", "restart", "clock", "link", "settings",
// "bump-test", "calibration": the texts of the column `kind`.
const char* JournalKindName(TJournalKind Kind);
std::optional<TJournalKind> JournalKindOf(std::string_view Name);

struct TJournalEvent {
    int64_t Id = 0;      // 0 until stored
    int64_t TimeMs = 0;  // ms since 1970-01-01 UTC
    std::optional<uint8_t> Address;  // none: the line
    std::optional<uint8_t> Sensor;   // 1..8
    std::optional<uint8_t> Relay;    // 0..8
    TJournalKind Kind = TJournalKind::Link;
    std::string State;
    std::string Detail;
    std::string Person;

    bool operator==(const TJournalEvent&) const = default;
};

}  // namespace zelvo
