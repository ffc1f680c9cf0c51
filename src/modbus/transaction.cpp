/*
 * Allocates a transaction's two frame buffers and maps raw exception codes to TServerException
 * values.
 */
#include "modbus/transaction.h"

#include "modbus/errors.h"

#include <limits>

namespace rezidiz {

static int32_t CheckedCapacity(uint32_t BufCapacity)
{
    // A capacity such as 0x80000000 would turn negative as int32_t, so anything above INT32_MAX is
    // reported through RaiseError.
    if (BufCapacity > uint32_t(std::numeric_limits<int32_t>::max()))
        RaiseError(msg::InvalidBufferSize, BufCapacity);
    return static_cast<int32_t>(BufCapacity);
}

TModbusTransaction::TModbusTransaction(uint32_t BufCapacity)
    : FQueryBuffer(CheckedCapacity(BufCapacity)), FReplyBuffer(CheckedCapacity(BufCapacity))
{
}

TModbusTransaction::~TModbusTransaction() = default;

TServerException ExceptionFromCode(uint8_t Code)
{
    return Code >= seIllegalCommand && Code <= seMemoryParityError ? static_cast<TServerException>(Code)
                                                                    : seUnknown;
}

}  // namespace rezidiz
