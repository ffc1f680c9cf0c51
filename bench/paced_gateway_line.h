#pragma once
// The line the gateway benchmarks put behind the gateway: the simulated gas
// monitor (`zelvo-modbus simulate` of the build, its own process) on one end
// of a relay that delivers each byte at UART speed, so that a transaction
// takes as long as on a serial line. The gateway, or a client reading the line
// directly, opens the other end with LineArgs.

#include "support/child_process.h"
#include "support/gateway_process.h"
#include "support/program_run.h"
#include "support/uart_relay.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

// The unit id the simulator answers as.
constexpr uint8_t SimulatorUnit = 3;

class TPacedGatewayLine {
public:
    explicit TPacedGatewayLine(uint32_t Baud)
        : FBaud(Baud), FRelay(Baud),
          FSimulator(testsupport::BuiltProgram("src/cli/zelvo-modbus"),
                     {"simulate", "--port", FRelay.PathB(), "--baud", std::to_string(Baud), "--address",
                      std::to_string(SimulatorUnit)})
    {
        // It says on stderr that it serves.
        if (!FSimulator.ReadLine(std::chrono::seconds(10), testsupport::TStream::Err))
            throw std::runtime_error("the simulator did not start: " + FSimulator.Err());
    }

    uint32_t Baud() const { return FBaud; }
    const std::string& Path() const { return FRelay.PathA(); }
    // The line options of the gateway (or any command) for this line.
    std::vector<std::string> LineArgs(std::vector<std::string> More = {}) const
    {
        std::vector<std::string> Args{"--port", Path(), "--baud", std::to_string(FBaud)};
        Args.insert(Args.end(), More.begin(), More.end());
        return Args;
    }
    // The wire time of a read of Count registers: request and reply.
    std::chrono::nanoseconds ReadWireTime(size_t Count) const { return FRelay.WireTime(8 + 5 + 2 * Count); }

private:
    uint32_t FBaud;
    testsupport::TUartRelay FRelay;
    testsupport::TChildProcess FSimulator;
};

// The gateway's counters (started with --json) as it prints them on SIGUSR1.
inline nlohmann::json GatewayFigures(testsupport::TGatewayProcess& Gateway)
{
    return nlohmann::json::parse(Gateway.Report());
}

}  // namespace bench
