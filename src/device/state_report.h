#pragma once
// A decoded reading as the tools show it: a block of text
// laid out like the viewer's grid, or a JSON object. Shared by the command
// line, snapshots and the MQTT bridge.

#include "common/date_time.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ostream>
#include <string>

namespace zelvo {

class TZelvoModbus;
struct TZelvoReading;

// "2024-06-15T14:30:20" (Separator 'T') or "2024-06-15 14:30:20".
std::string DateTimeText(TDateTime Value, char Separator);
// Four upper-case hexadecimal digits of the low 16 bits.
std::string Hex4(uint32_t Value);

// Protocol, port, address, generation, relay and timer bits, status, flow,
// data-set time, read counter, the eight sensors and the registers in hex.
void PrintState(const TZelvoReading& Reading, std::ostream& Out);
// The same as an object: protocol, port, address, type, lastDataRead (null
// when the device sent no date), readCounter, flow, deviceStatus, relays,
// timers, sensors and registers.
nlohmann::ordered_json StateJson(const TZelvoReading& Reading);
// The same of what the device model holds after its last decode (a heard
// image, the monitor's).
void PrintState(const TZelvoModbus& Device, std::ostream& Out);
nlohmann::ordered_json StateJson(const TZelvoModbus& Device);
// What carries Device's link to Port: {"type":"serial","port":...}, or
// {"type":"tcp","host":...,"port":N,"framing":"mbap"|"rtu"|"ascii"}.
nlohmann::ordered_json TransportJson(const TZelvoModbus& Device, const std::string& Port);

}  // namespace zelvo
