#include "modbus/connection.h"

namespace rezidiz {

TModbusConnection::TModbusConnection() = default;

TModbusConnection::~TModbusConnection() = default;

}  // namespace rezidiz
