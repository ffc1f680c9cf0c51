#pragma once
// Which other processes have a device open, read from /proc without touching
// the device. Processes of other users stay hidden unless we are root.

#include "ports/serial_port_info.h"

#include <string>
#include <vector>

namespace zelvo {

// The processes under ProcDir (normally "/proc") with a descriptor on Path,
// by pid; this process is left out.
std::vector<TPortHolder> FindPortHolders(const std::string& Path, const std::string& ProcDir = "/proc");

}  // namespace zelvo
