// Construction and destruction of the device component, and its events.

#include "device/zelvo_modbus.h"

#include "modbus/exception_handler.h"

namespace zelvo {

TZelvoModbus::TZelvoModbus(rezidiz::TComponent* AOwner, TComPortProbe Probe)
    : rezidiz::TComponent(AOwner), FComPortProbe(std::move(Probe))
{
    ProbeComPorts(oComList);
    oComIndex = oComList.empty() ? -1 : 0;

    // Both are owned through the component framework and go with this one.
    oZelvoModbusConnection = new rezidiz::TModbusConnection(this);
    // A reply ends with its last byte instead of after the silence: the
    // device's read is faster, and damaged frames still end by silence.
    oZelvoModbusConnection->SetEarlyFrameEnd(true);
    oZelvoModbusConnection->OnAfterClose = [this](rezidiz::TModbusConnection* Sender) {
        ConnectionAfterClose(Sender);
    };
    oZelvoModbusConnection->OnAfterOpen = [this](rezidiz::TModbusConnection* Sender) {
        ConnectionAfterOpen(Sender);
    };

    oZelvoModbusClient = new rezidiz::TModbusClient(this);
    oZelvoModbusClient->OnHoldingRegistersRead = [this](rezidiz::TModbusClient* Sender, auto& Info,
                                                        uint16_t StartReg, uint16_t RegCount,
                                                        const auto& RegValues) {
        ClientHoldingRegistersRead(Sender, Info, StartReg, RegCount, RegValues);
    };
    oZelvoModbusClient->OnSingleRegisterWrite = [this](rezidiz::TModbusClient* Sender, auto& Info,
                                                       uint16_t RegAddr, uint16_t RegValue) {
        ClientSingleRegisterWrite(Sender, Info, RegAddr, RegValue);
    };
    oZelvoModbusClient->SetConnection(oZelvoModbusConnection);
}

TZelvoModbus::~TZelvoModbus()
{
    // Marked first, so that closing raises no event of this component.
    rezidiz::TComponent::Destroying();
    try {
        oZelvoModbusConnection->Close();
    } catch (...) {
        rezidiz::HandleException(std::current_exception());
    }
    oZelvoModbusConnection->OnAfterClose = nullptr;
    oZelvoModbusConnection->OnAfterOpen = nullptr;
    oZelvoModbusClient->OnHoldingRegistersRead = nullptr;
    oZelvoModbusClient->OnSingleRegisterWrite = nullptr;
    oZelvoModbusClient->SetConnection(nullptr);
    // The base destroys the client and the connection.
}

void TZelvoModbus::DoRefresh()
{
    if (OnRefresh && !IsDestroying())
        OnRefresh(this);
}

void TZelvoModbus::DoModbusMSG(const std::string& Text)
{
    if (OnModbusMSGEvent && !IsDestroying())
        OnModbusMSGEvent(this, 0, Text);
}

}  // namespace zelvo
