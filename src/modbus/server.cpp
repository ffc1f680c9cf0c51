#include "modbus/server.h"

#include "modbus/errors.h"

namespace rezidiz {

TModbusServer::TModbusServer() = default;

TModbusServer::~TModbusServer() = default;

void TModbusServer::SetAddress(uint8_t Value)
{
    if (Value == FAddress)
        return;
    if (Value < MinAddress || Value > MaxAddress)
        RaiseError(msg::ValueOutOfRange, MinAddress, MaxAddress);
    FAddress = Value;
}

}  // namespace rezidiz
