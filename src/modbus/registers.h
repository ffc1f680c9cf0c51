#pragma once
// Joining two 16-bit registers into one 32-bit value.

#include <cstdint>

namespace rezidiz {

// HighWordFirst true: First is the high half; false: Second is the high half.
int32_t RegistersToInteger(uint16_t First, uint16_t Second, bool HighWordFirst);
// The same 32 bits reinterpreted as an IEEE-754 single (no numeric conversion).
float RegistersToSingle(uint16_t First, uint16_t Second, bool HighWordFirst);

}  // namespace rezidiz
