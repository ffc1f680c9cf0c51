/*
 * Brings the device component's protocol and address to values the simulator accepts, then sets
 * the simulator's line with the same settings the component uses for that protocol. It starts the
 * simulator on a pseudo-terminal and builds a status description.
 */
#include "sim/demo_device.h"

#include "device/zelvo_modbus.h"
#include "sim/simulated_gas_monitor.h"

namespace zelvo {

TDemoDevice::TDemoDevice() : FMonitor(std::make_unique<TSimulatedGasMonitor>()) {}

TDemoDevice::~TDemoDevice() = default;

std::string TDemoDevice::Start(TZelvoModbus& Device)
{
    if (Device.iModbusProtokoll != mbpRTU && Device.iModbusProtokoll != mbpAscii)
        Device.iModbusProtokoll = mbpRTU;
    // The link sends the low byte of the address.
    const uint8_t Address = uint8_t(Device.iModbusAdress);
    // Example: an address of 300 gives a low byte of 44 and is kept, and the simulator answers at
    // 44. An address of 256 gives 0 and is replaced by the default.
    if (Address == 0 || Address > 247)
        Device.iModbusAdress = TSimulatedGasMonitor::DefaultAddress;

    // The line settings the device component's start uses for the protocol,
    // so both ends time frames alike.
    rezidiz::TModbusConnection& Line = FMonitor->Connection();
    const bool Ascii = Device.iModbusProtokoll == mbpAscii;
    const TZelvoLineSettings Settings = Device.LineSettings(Device.iModbusProtokoll);
    // A custom rate is applied only when positive, while the standard baud rate is set either way.
    if (Settings.CustomBaudRate > 0)
        Line.SetCustomBaudRate(Settings.CustomBaudRate);
    Line.SetBaudRate(Settings.BaudRate);
    Line.SetDataBits(Settings.DataBits);
    Line.SetParity(Settings.Parity);
    Line.SetStopBits(Settings.StopBits);
    Line.SetSilentInterval(Settings.SilentInterval);
    Line.SetMinimumSilentInterval(Settings.MinimumSilentInterval);
    Line.SetTransmissionMode(Ascii ? rezidiz::tmASCII : rezidiz::tmRTU);
    FMonitor->SetAddress(uint8_t(Device.iModbusAdress));

    const std::string Path = FMonitor->StartOnPseudoTerminal();
    // The address shown is read back from the simulator, not from Device.
    FDescription = "Demo: simulated gas monitor on " + Path + " (" + Device.ModbusProtokoll() + ", address " +
                   std::to_string(FMonitor->Address()) + ")";
    return Path;
}

void TDemoDevice::Stop()
{
    FMonitor->Stop();
}

}  // namespace zelvo
