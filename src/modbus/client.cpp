#include "modbus/client.h"

namespace rezidiz {

TModbusClient::TModbusClient() = default;

TModbusClient::~TModbusClient() = default;

void TModbusClient::SetServerAddress(uint8_t Value)
{
    FServerAddress = Value;
}

}  // namespace rezidiz
