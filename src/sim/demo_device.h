#pragma once
// TDemoDevice: the viewer's --demo. It runs the simulated gas monitor
// in-process on a new pseudo-terminal, framed and addressed the way the
// device component will ask, so that starting the link from the grid and
// reading works at once, without hardware.

#include <memory>
#include <string>

namespace zelvo {

class TSimulatedGasMonitor;
class TZelvoModbus;

class TDemoDevice {
public:
    TDemoDevice();
    ~TDemoDevice();

    TDemoDevice(const TDemoDevice&) = delete;
    TDemoDevice& operator=(const TDemoDevice&) = delete;

    // Starts the simulated device for Device's protocol and address and
    // returns the terminal's path, which clients open. A protocol other than
    // Modbus RTU or ASCII, or an address the device cannot have (0, above
    // 247), is first set in Device to RTU or to the simulator's address.
    std::string Start(TZelvoModbus& Device);
    void Stop();

    // What the status bar says about it: "Demo: simulated gas monitor on
    // /dev/pts/3 (Modbus RTU, address 3)".
    const std::string& Description() const { return FDescription; }

private:
    std::unique_ptr<TSimulatedGasMonitor> FMonitor;
    std::string FDescription;
};

}  // namespace zelvo
