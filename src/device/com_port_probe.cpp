#include "device/com_port_probe.h"

#include "modbus/serial_ports.h"

#include <array>

namespace zelvo {

namespace {

struct TPortFamily {
    const char* Prefix;
    int Count;
};

constexpr std::array<TPortFamily, 4> PortFamilies{{
    {"/dev/ttyS", 32},    // on-board UARTs
    {"/dev/ttyUSB", 32},  // USB serial adapters
    {"/dev/ttyACM", 32},  // USB modems and CDC devices
    {"/dev/ttyAMA", 4},   // ARM on-chip UARTs
}};

}  // namespace

std::vector<std::string> ComPortCandidates()
{
    std::vector<std::string> Candidates;
    for (const TPortFamily& Family : PortFamilies)
        for (int n = 0; n < Family.Count; ++n)
            Candidates.push_back(Family.Prefix + std::to_string(n));
    return Candidates;
}

std::vector<std::string> ProbeComPortPaths(const std::vector<std::string>& Candidates)
{
    std::vector<std::string> Found;
    for (const std::string& Path : Candidates)
        if (rezidiz::ProbeSerialPort(Path))
            Found.push_back(Path);
    return Found;
}

std::vector<std::string> ProbeMachineComPorts()
{
    return ProbeComPortPaths(ComPortCandidates());
}

}  // namespace zelvo
