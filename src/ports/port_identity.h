#pragma once
// A serial port's identity beyond its ttyUSB number: TPortIdentity, what
// recognises one adapter when it comes back, perhaps as another ttyUSBn (its
// by-id name, else its USB serial number, else its vendor:product on the same
// USB port); and the stable name that leads to a port, for reports.

#include "ports/serial_port_info.h"

#include <string>

namespace zelvo {

struct TPortIdentity {
    std::string ById;     // full path of the by-id link
    std::string Serial;   // USB serial number
    std::string VidPid;   // "0403:6001"
    std::string UsbPath;  // "1-1.2"

    bool Empty() const { return ById.empty() && Serial.empty() && VidPid.empty(); }
    bool operator==(const TPortIdentity&) const = default;
};

TPortIdentity IdentityOf(const TSerialPortInfo& Port);

// The path under which the adapter is present now, "" when it is not. A by-id
// link is followed first (it may point at a port no source lists, as in
// tests); then the serial number; then vendor:product on the same USB port.
std::string FindIdentity(const TPortIdentity& Identity, const TSerialPortInfos& Ports);

// The link under /dev/serial/by-id (or, for an adapter without a serial
// number, /dev/serial/by-path) that leads to Port; empty when none does
// (pseudo-terminals, built-in ports). Root is the folder holding by-id and
// by-path (for tests).
std::string StablePortIdentity(const std::string& Port, const std::string& Root = "/dev/serial");

}  // namespace zelvo
