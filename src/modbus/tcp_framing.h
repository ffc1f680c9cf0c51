#pragma once
// How Modbus frames travel over a TCP stream: with the MBAP header of Modbus
// TCP (no error check), or as the RTU or ASCII bytes a serial line would
// carry, as transparent serial device servers tunnel them.

#include "modbus/connection_types.h"

#include <cstdint>
#include <optional>
#include <string>

namespace rezidiz {

enum TTcpFraming : uint8_t { tfMBAP, tfRTU, tfASCII };

// "mbap", "rtu", "ascii".
const char* TcpFramingName(TTcpFraming Framing);
std::optional<TTcpFraming> TcpFramingFromName(const std::string& Name);

// The connection's transmission mode for a framing: MBAP frames are handed
// to the engine as binary frames, so it works in RTU.
TTransmissionMode TransmissionModeOf(TTcpFraming Framing);

}  // namespace rezidiz
