#pragma once
// The service snapshot: one JSON file that records what a service visit found
// — when, with which program, over which link with which settings, what the
// device sent (decoded and as its 100 registers), what the link counted, how
// fresh the data was, the last frames on the wire and the last status and
// error texts. The viewer and the command-line tool write the same file; the
// same content as readable text goes on the clipboard or into a ticket.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

class TZelvoModbus;

// The last frames on the wire, newest last. Whoever records the traffic gives
// them; without a recorder the snapshot's traffic is an empty list.
class TSnapshotTrafficSource {
public:
    virtual ~TSnapshotTrafficSource() = default;
    // At most Count rows, each an object.
    virtual std::vector<nlohmann::ordered_json> LastRows(size_t Count) const = 0;
};

struct TSnapshotInput {
    std::chrono::system_clock::time_point Time = std::chrono::system_clock::now();
    std::string ProgramName;
    std::string ProgramVersion;
    // The link and its settings; without Registers and Generation also what
    // the device model holds.
    const TZelvoModbus* Device = nullptr;
    // The decoded reading as `device --json` prints it; null before any read.
    nlohmann::ordered_json Reading;
    // The generation's name and the 100 registers of the reading; null to
    // take them from Device.
    nlohmann::ordered_json Generation;
    nlohmann::ordered_json Registers;
    // The link's counters and the freshness state, as objects; null when the
    // program keeps none.
    nlohmann::ordered_json Counters;
    nlohmann::ordered_json Freshness;
    // With several devices on the line, one section per device (address,
    // generation, reading, registers, counters, freshness); null otherwise.
    nlohmann::ordered_json Devices;
    const TSnapshotTrafficSource* Traffic = nullptr;
    std::string LastStatus;
    std::string LastError;
};

inline constexpr size_t SnapshotTrafficRows = 200;
inline constexpr int SnapshotFormat = 1;

nlohmann::ordered_json ServiceSnapshot(const TSnapshotInput& Input);
// The same as lines of text for people: nested fields indented, lists of
// numbers in rows, one line per traffic row.
std::string ServiceSnapshotText(const nlohmann::ordered_json& Snapshot);
// Writes the snapshot to Path (through a temporary file and a rename, so a
// reader never sees half of it); raises std::runtime_error with the reason
// when it cannot.
void SaveServiceSnapshot(const nlohmann::ordered_json& Snapshot, const std::string& Path);

}  // namespace zelvo
