#pragma once
// What is known about one serial port of the machine, learnt without opening
// its device node, and how it is named for people.

#include <string>
#include <vector>

namespace zelvo {

struct TPortHolder {
    int Pid = 0;
    std::string Program;  // the process's command name
};

struct TSerialPortInfo {
    std::string Path;          // "/dev/ttyUSB0"
    std::string ById;          // "/dev/serial/by-id/usb-FTDI_..." or empty
    std::string Driver;        // "ftdi_sio", "cp210x", "serial" ...
    std::string Vid;           // "0403", lower-case hex; empty when not on USB
    std::string Pid;           // "6001"
    std::string Manufacturer;  // "FTDI"
    std::string Product;       // "FT232R USB UART"
    std::string Serial;        // "A10K3XYZ"
    std::string UsbPath;       // the USB port it hangs on, e.g. "1-1.2"
    std::vector<TPortHolder> HeldBy;  // other processes that have it open
    // Listed because the user named it, not because it was found; such a
    // port may be absent.
    bool Present = true;

    TSerialPortInfo() = default;
    // A port known by its path alone.
    TSerialPortInfo(std::string APath) : Path(std::move(APath)) {}  // NOLINT: a path is a port
};

using TSerialPortInfos = std::vector<TSerialPortInfo>;

// The device's name: "ttyUSB0" for "/dev/ttyUSB0".
std::string PortName(const std::string& Path);

// "ttyUSB0 — FTDI FT232R USB UART (A10K3XYZ)"; parts that are unknown are
// left out, down to "ttyUSB0"; an absent port reads "ttyUSB0 (not present)".
std::string DescribePort(const TSerialPortInfo& Port);

// Orders device paths as people read them: runs of digits by their value,
// so that ttyS2 comes before ttyS10.
bool PortPathLess(const std::string& A, const std::string& B);

// "minicom (pid 1234)", several joined by ", "; empty for none.
std::string HoldersText(const std::vector<TPortHolder>& Holders);

}  // namespace zelvo
