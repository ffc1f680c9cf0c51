#pragma once
// A serial port's stable name: the link under /dev/serial/by-id (or, for an
// adapter without a serial number, /dev/serial/by-path) that leads to it, so
// that a report names the adapter and not only whichever ttyUSB number it
// got this time.

#include <string>

namespace zelvo {

// Empty when no such link leads to Port (pseudo-terminals, built-in ports).
// Root is the folder holding by-id and by-path (for tests).
std::string StablePortIdentity(const std::string& Port, const std::string& Root = "/dev/serial");

}  // namespace zelvo
