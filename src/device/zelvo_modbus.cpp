#include "device/zelvo_modbus.h"

namespace zelvo {

TZelvoModbus::TZelvoModbus()
    : oZelvoModbusConnection(std::make_unique<rezidiz::TModbusConnection>())
{
}

TZelvoModbus::~TZelvoModbus() = default;

void TZelvoModbus::DoRefresh()
{
    if (OnRefresh)
        OnRefresh(this);
}

}  // namespace zelvo
