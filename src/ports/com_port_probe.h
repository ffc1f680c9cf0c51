#pragma once
// TComPortProbe: how the device component learns the machine's serial ports.
// The machine's probe is the port watcher (libudev; nothing is opened). A
// probe may also give bare paths, which tests and callers with a fixed list
// find handy.

#include "ports/serial_port_info.h"

#include <cstddef>
#include <functional>
#include <type_traits>
#include <string>
#include <vector>

namespace zelvo {

class TComPortProbe {
public:
    using TInfoProbe = std::function<TSerialPortInfos()>;
    using TPathProbe = std::function<std::vector<std::string>()>;

    TComPortProbe() = default;
    TComPortProbe(std::nullptr_t) {}  // NOLINT: no probe, as with std::function
    template <typename F>
        requires std::is_convertible_v<std::invoke_result_t<F&>, TSerialPortInfos>
    TComPortProbe(F Probe) : FProbe(std::move(Probe))  // NOLINT: any callable giving ports
    {
    }
    template <typename F>
        requires(!std::is_convertible_v<std::invoke_result_t<F&>, TSerialPortInfos> &&
                 std::is_convertible_v<std::invoke_result_t<F&>, std::vector<std::string>>)
    TComPortProbe(F Probe)  // NOLINT: any callable giving paths
        : FProbe([Paths = TPathProbe(std::move(Probe))] {
              const std::vector<std::string> Found = Paths();
              return TSerialPortInfos(Found.begin(), Found.end());
          })
    {
    }

    explicit operator bool() const { return static_cast<bool>(FProbe); }
    TSerialPortInfos operator()() const { return FProbe ? FProbe() : TSerialPortInfos(); }

private:
    TInfoProbe FProbe;
};

// The probe of this machine: ListMachinePorts.
TSerialPortInfos ProbeMachineComPorts();

}  // namespace zelvo
