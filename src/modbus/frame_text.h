#pragma once
// Frames as a person reads them: function codes with their names, exception
// replies with their codes' texts, and bytes in hexadecimal.

#include "modbus/frame.h"

#include <cstdint>
#include <span>
#include <string>

namespace rezidiz {

// "Read Holding Registers"; "Unknown function" for a code without a name.
const char* FunctionCodeName(uint8_t Code);
// "03 Read Holding Registers", or for an exception reply
// "83 Exception 02 Illegal data address"; empty for a damaged frame.
std::string FunctionText(const TModbusFrame& Frame);
// "01 03 00 00": upper-case pairs separated by single spaces.
std::string SpacedHex(std::span<const uint8_t> Bytes);

}  // namespace rezidiz
