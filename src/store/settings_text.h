#pragma once
// The settings in use as the journal records them, one text for every
// program that stores: "device; port /dev/ttyUSB0; rtu 9600 baud; addresses
// 3,5; poll 1000 ms; stale after 10 s". The store journals it when it
// differs from the last one the file holds.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

struct TSettingsInUse {
    std::string Program;  // "device", "publish", "viewer"
    std::string Tcp;      // host[:port] of a TCP line; empty for a serial one
    std::string Port;     // the serial port; empty: the first found
    bool Ascii = false;
    uint32_t Baud = 0;
    std::vector<uint8_t> Addresses;
    std::optional<uint32_t> PollMs;  // none: read once
    uint32_t StaleAfterSeconds = 0;
};

std::string SettingsInUseText(const TSettingsInUse& Settings);

}  // namespace zelvo
