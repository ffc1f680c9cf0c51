#pragma once
// Finding the serial ports that can be used right now, by trying to open
// each likely device in turn.

#include <functional>
#include <string>
#include <vector>

namespace zelvo {

// What a probe returns: the ports found, as device paths, in probing order.
using TComPortProbe = std::function<std::vector<std::string>()>;

// The devices tried: /dev/ttyS0..31, /dev/ttyUSB0..31, /dev/ttyACM0..31 and
// /dev/ttyAMA0..3, in this order.
std::vector<std::string> ComPortCandidates();

// Those of Candidates that can be opened as a serial port now. Each is opened
// exclusively and closed at once, so a port that another program (or another
// connection of this one) holds is not among them.
std::vector<std::string> ProbeComPortPaths(const std::vector<std::string>& Candidates);

// The probe of this machine: ProbeComPortPaths(ComPortCandidates()).
std::vector<std::string> ProbeMachineComPorts();

}  // namespace zelvo
