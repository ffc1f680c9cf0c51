/*
 * Sorts protocols by whether they open a link, and checks a device component's chosen protocol,
 * port and address against those of its open connection.
 */
#include "device/link_control.h"

#include "device/zelvo_modbus.h"
#include "device/zelvo_texts.h"

namespace zelvo {

bool IsSerialProtocol(TModbusProtokoll Protocol)
{
    return Protocol == mbpRTU || Protocol == mbpAscii;
}

bool IsLinkProtocol(TModbusProtokoll Protocol)
{
    return IsSerialProtocol(Protocol) || Protocol == mbpTCP;
}

std::string SerialLinesOnlyText(TModbusProtokoll Protocol)
{
    // A protocol value past the name table is shown under UnknownName instead of indexing out of
    // range.
    const std::string Name =
        Protocol < ModbusProtokollNames.size() ? std::string(ModbusProtokollNames[Protocol]) : std::string(UnknownName);
    return Name + " is not started: this viewer reads serial lines only";
}

bool ChosenSettingsDiffer(const TZelvoModbus& Device)
{
    const rezidiz::TModbusConnection& Line = *Device.oZelvoModbusConnection;
    // A closed link has no settings to differ from.
    if (!Line.Active())
        return false;
    // The protocol in use comes from the connection: TCP when the device is on TCP, else ASCII or
    // RTU by transmission mode.
    const TModbusProtokoll InUse =
        Device.OnTcp() ? mbpTCP : Line.TransmissionMode() == rezidiz::tmASCII ? mbpAscii : mbpRTU;
    const auto Endpoint = rezidiz::ParseTcpEndpoint(Device.oTcpHost);
    // For TCP the host is compared in the parsed endpoint's text form when it parses, and as typed
    // otherwise.
    const std::string Chosen = Device.iModbusProtokoll != mbpTCP ? Device.SelectedComPort()
                               : Endpoint                         ? Endpoint->Text()
                                                                  : Device.oTcpHost;
    return Device.iModbusProtokoll != InUse || Chosen != Line.Port() ||
           uint8_t(Device.iModbusAdress) != Device.oZelvoModbusClient->ServerAddress();
}

}  // namespace zelvo
