#pragma once
// Line options of the commands that read Zelvo devices through the device
// component: what is not given keeps the protocol's defaults (9600 baud, 8N1
// for RTU, 7E1 for ASCII; one attempt, 1000 ms reply timeout).

#include "device/zelvo_line_settings.h"
#include "modbus/connection_types.h"

#include <cstdint>
#include <optional>

namespace CLI {
class App;
}

namespace zelvo::cli {

struct TDeviceLineOptions {
    std::optional<uint32_t> Baud;
    std::optional<rezidiz::TDataBits> DataBits;
    std::optional<rezidiz::TParityScheme> Parity;
    std::optional<rezidiz::TStopBits> StopBits;
    std::optional<uint32_t> Timeout;
    std::optional<uint32_t> Retries;
};

// Adds --baud, --data-bits, --parity, --stop-bits, --timeout and --retries.
void AddDeviceLineOptions(CLI::App& Command, TDeviceLineOptions& Options);
// The protocol's defaults with what the options change.
TZelvoLineSettings DeviceLineSettings(const TDeviceLineOptions& Options, TModbusProtokoll Protocol);

}  // namespace zelvo::cli
