#pragma once
// Low latency on a Linux serial device: the driver's low-latency flag and,
// for FTDI adapters, the latency timer in sysfs (16 ms by default, which
// holds back the end of every reply).

#include <string>

namespace rezidiz {

// Tries both on the terminal descriptor Fd. Returns "" when at least one took
// and nothing failed that the device has; otherwise a plain account of what
// was refused. Never changes anything else.
std::string RequestLowLatency(int Fd);

}  // namespace rezidiz
