#pragma once
// Where the port watcher learns which serial ports exist: the system's device
// manager (libudev) on a real machine, a list the test controls in tests.

#include "ports/serial_port_info.h"

#include <memory>

namespace zelvo {

class TPortSource {
public:
    virtual ~TPortSource() = default;
    // The real serial ports now, with what the system says about them (no
    // by-id name and no holders: the watcher adds those). Any order.
    virtual TSerialPortInfos Ports() = 0;
    // A descriptor that turns readable when ports come or go, for the
    // program's main loop to watch; -1 when the source cannot tell.
    virtual int ChangeFd() const { return -1; }
    // Reads what made ChangeFd readable; true when a port came or went.
    virtual bool TakeChanges() { return false; }
};

// The machine's ports through libudev. Without a device manager's
// notifications (a container, say) the list is still right but ChangeFd is -1.
std::unique_ptr<TPortSource> MakeUdevPortSource();

}  // namespace zelvo
