#pragma once
// The English texts of the Modbus exception codes.

#include <cstdint>

namespace rezidiz {

// The text of an exception code; 0, 9 and every code from 12 up are
// "Unknown exception code". 10 and 11 are a gateway's.
const char* ExceptionCodeText(uint8_t ExceptionCode);

}  // namespace rezidiz
