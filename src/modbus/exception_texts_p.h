#pragma once
// The English texts of the Modbus exception codes.

#include <cstdint>

namespace rezidiz {

// The text of an exception code; 0 and every code from 9 up are
// "Unknown exception code".
const char* ExceptionCodeText(uint8_t ExceptionCode);

}  // namespace rezidiz
