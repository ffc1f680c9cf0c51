#pragma once
// TPortWatcher: the one place where this system finds serial ports. It asks a
// port source which real ports exist, adds each one's stable name under the
// by-id folder and the processes that hold it, and lists them in name order.
// Nothing here opens a device node. The source's change descriptor lets a
// main loop hear when adapters come and go.

#include "ports/port_source.h"
#include "ports/serial_port_info.h"

#include <memory>
#include <string>

namespace zelvo {

struct TPortWatcherOptions {
    std::string ByIdDir = "/dev/serial/by-id";
    std::string ProcDir = "/proc";
};

class TPortWatcher {
public:
    explicit TPortWatcher(std::unique_ptr<TPortSource> Source, TPortWatcherOptions Options = {});

    // The ports now, in name order, each once.
    TSerialPortInfos Ports() const;

    // The source's change descriptor (-1 when it has none) and the reading
    // of what made it readable; true when a port came or went.
    int ChangeFd() const { return FSource->ChangeFd(); }
    bool TakeChanges() { return FSource->TakeChanges(); }

    const TPortWatcherOptions& Options() const { return FOptions; }

private:
    std::unique_ptr<TPortSource> FSource;
    TPortWatcherOptions FOptions;
};

// The link in ByIdDir that points at Path ("" when none does), as a full path.
std::string FindByIdLink(const std::string& Path, const std::string& ByIdDir);

// The ports of this machine now, through libudev.
TSerialPortInfos ListMachinePorts();

}  // namespace zelvo
