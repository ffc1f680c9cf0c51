/*
 * Maps each baud-rate enumerator to bits per second by indexing a table kept in enumeration order.
 */
#include "modbus/connection_types.h"

namespace rezidiz {

uint32_t BaudRateValue(TBaudRate Rate)
{
    static constexpr uint32_t Rates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400,
                                         19200, 38400, 56000, 57600, 115200, 128000, 256000};
    return Rate < brCustom ? Rates[Rate] : 0;
}

}  // namespace rezidiz
