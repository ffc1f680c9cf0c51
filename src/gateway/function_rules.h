#pragma once
// What the gateway must know of a request's function code: whether it only
// reads (the rest may change the device: refused under --read-only, and it
// drops what the cache holds of that device) and whether a serial line can
// broadcast it.

#include <cstdint>
#include <vector>

namespace zelvo {

// Reads and nothing else: 1-4, 7, 11, 12, 17, 20, 24, read device
// identification (43/14), and the diagnostics that return data or counters
// (sub-functions 0, 2 and 11-18). Writes, diagnostics that restart, clear or
// silence the device, and custom codes, whose effect nobody here knows, do
// not count.
bool OnlyReads(const std::vector<uint8_t>& Pdu);

// Writes that Modbus lets a master send to address 0: 5, 6, 15, 16, 21, 22.
bool Broadcastable(const std::vector<uint8_t>& Pdu);

}  // namespace zelvo
