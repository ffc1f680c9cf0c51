#pragma once
// Finding the serial ports of this machine.

#include <string>
#include <vector>

namespace rezidiz {

// Fills Strings with the serial ports the kernel knows: the entries of
// /sys/class/tty backed by a device (UARTs, USB serial adapters), as /dev
// paths in natural name order (ttyS2 before ttyS10). Legacy ttyS names with
// no UART behind them are left out. Strings is cleared first; when the
// folder cannot be read it stays empty.
void EnumerateSerialPorts(std::vector<std::string>& Strings);
// The same with other roots in place of /sys/class/tty and /dev.
void EnumerateSerialPorts(std::vector<std::string>& Strings, const std::string& SysClassTty,
                          const std::string& DevDir);

// Whether Path can be opened as a serial port right now: opened exclusively
// and closed at once. A port that another process or connection holds is not.
bool ProbeSerialPort(const std::string& Path);

}  // namespace rezidiz
