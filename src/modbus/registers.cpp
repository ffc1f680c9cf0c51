/*
 * Both conversions share JoinRegisters and differ only in how the joined 32 bits are
 * reinterpreted.
 */
#include "modbus/registers.h"

#include <bit>

namespace rezidiz {

static uint32_t JoinRegisters(uint16_t First, uint16_t Second, bool HighWordFirst)
{
    // First 0x1234 and Second 0x5678 give 0x12345678 when HighWordFirst is true, otherwise
    // 0x56781234.
    return HighWordFirst ? (uint32_t(First) << 16) | Second : (uint32_t(Second) << 16) | First;
}

int32_t RegistersToInteger(uint16_t First, uint16_t Second, bool HighWordFirst)
{
    return std::bit_cast<int32_t>(JoinRegisters(First, Second, HighWordFirst));
}

float RegistersToSingle(uint16_t First, uint16_t Second, bool HighWordFirst)
{
    return std::bit_cast<float>(JoinRegisters(First, Second, HighWordFirst));
}

}  // namespace rezidiz
