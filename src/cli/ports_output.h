#pragma once
// How zelvo-modbus ports prints the port list: a line per port, or one JSON
// array.

#include "ports/serial_port_info.h"

#include <ostream>

namespace zelvo::cli {

// "/dev/ttyUSB0  ttyUSB0 — FTDI FT232R USB UART (A10K3XYZ)" and, indented
// below, what else is known: by-id name, driver and USB ids, holders.
void PrintPorts(const TSerialPortInfos& Ports, std::ostream& Out);
// [{"path":..., "byId":..., "driver":..., "vid":..., "pid":..., "manufacturer":...,
//   "product":..., "serial":..., "heldBy":[{"pid":1234,"program":"minicom"}]}]
// with null for what is unknown.
void PrintPortsJson(const TSerialPortInfos& Ports, std::ostream& Out);

}  // namespace zelvo::cli
