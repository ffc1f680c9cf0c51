// The device component's link commands and the status texts of what the link
// reports back.

#include "device/zelvo_modbus.h"
#include "device/zelvo_texts.h"
#include "modbus/errors.h"
#include "ports/port_open_help.h"

#include <initializer_list>

namespace zelvo {

namespace {

// Fills each "%d" or "%s" of Text with the next of Args.
std::string FormatStatus(std::string_view Text, std::initializer_list<std::string> Args)
{
    std::string Result;
    auto Arg = Args.begin();
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '%' && i + 1 < Text.size() && (Text[i + 1] == 'd' || Text[i + 1] == 's')
            && Arg != Args.end()) {
            Result += *Arg++;
            ++i;
        } else {
            Result += Text[i];
        }
    }
    return Result;
}

}  // namespace

void TZelvoModbus::Start(TModbusProtokoll FormatIndex, const std::string& ComPort, int32_t ServerAdr)
{
    if (FormatIndex == mbpRTU || FormatIndex == mbpAscii) {
        // In this order: on an open link the port and the framing refuse to
        // change, and what was set before the refusal stays in force.
        rezidiz::TModbusConnection& Connection = *oZelvoModbusConnection;
        const auto& Stored = oLineSettings[LineSettingsIndex(FormatIndex)];
        const TZelvoLineSettings Line = Stored ? *Stored : TZelvoLineSettings::Defaults(FormatIndex);
        if (Line.BaudRate == rezidiz::brCustom)
            Connection.SetCustomBaudRate(Line.CustomBaudRate);
        Connection.SetBaudRate(Line.BaudRate);
        Connection.SetDataBits(Line.DataBits);
        Connection.SetParity(Line.Parity);
        Connection.SetPort(ComPort);
        Connection.SetStopBits(Line.StopBits);
        // Timing and flow control only when kept: without, what the caller
        // set stays.
        if (Stored)
            Stored->ApplyTo(Connection);
        Connection.SetTransmissionMode(FormatIndex == mbpAscii ? rezidiz::tmASCII : rezidiz::tmRTU);
        // Back from TCP: the serial port opens as it always did.
        if (FOnTcp) {
            Connection.SetPortFactory({});
            FOnTcp = false;
        }
        oZelvoModbusClient->SetServerAddress(static_cast<uint8_t>(ServerAdr & 0xFF));
        OpenExplained(Connection);
    } else if (FormatIndex == mbpTCP) {
        rezidiz::TModbusConnection& Connection = *oZelvoModbusConnection;
        const auto Endpoint = rezidiz::ParseTcpEndpoint(ComPort);
        if (!Endpoint)
            throw rezidiz::ERezIdizError(FormatStatus(NotATcpAddressText, {ComPort}));
        rezidiz::TTcpLinkSettings Tcp = oTcpLink;
        Tcp.Endpoint = *Endpoint;
        // The timing kept for TCP; the line format means nothing there.
        if (const auto& Stored = oLineSettings[LineSettingsIndex(mbpTCP)])
            Stored->ApplyTo(Connection);
        Connection.SetPort(Endpoint->Text());
        rezidiz::UseTcpLink(Connection, Tcp);
        FOnTcp = true;
        oZelvoModbusClient->SetServerAddress(static_cast<uint8_t>(ServerAdr & 0xFF));
        Connection.Open();
    }
    DoRefresh();
}

TZelvoLineSettings TZelvoModbus::LineSettings(TModbusProtokoll Protocol) const
{
    const auto& Stored = oLineSettings[LineSettingsIndex(Protocol)];
    return Stored ? *Stored : TZelvoLineSettings::Defaults(Protocol);
}

void TZelvoModbus::KeepLineSettings()
{
    const rezidiz::TModbusConnection& Connection = *oZelvoModbusConnection;
    // A closed link keeps what the grid's protocol will use at its next start.
    const bool Tcp = Connection.Active() ? FOnTcp : iModbusProtokoll == mbpTCP;
    const TModbusProtokoll Protocol =
        Tcp ? mbpTCP : Connection.TransmissionMode() == rezidiz::tmASCII ? mbpAscii : mbpRTU;
    oLineSettings[LineSettingsIndex(Protocol)] = TZelvoLineSettings::From(Connection);
}

void TZelvoModbus::SetLineSettings(TModbusProtokoll Protocol, const TZelvoLineSettings& Value)
{
    oLineSettings[LineSettingsIndex(Protocol)] = Value;
}

void TZelvoModbus::StartEx()
{
    Start(iModbusProtokoll, iModbusProtokoll == mbpTCP ? oTcpHost : SelectedComPort(),
          static_cast<int32_t>(iModbusAdress));
}

void TZelvoModbus::RememberTcpHost(const std::string& Host)
{
    oTcpHost = Host;
    std::erase(oTcpHosts, Host);
    oTcpHosts.insert(oTcpHosts.begin(), Host);
    if (oTcpHosts.size() > MaxTcpHosts)
        oTcpHosts.resize(MaxTcpHosts);
}

uint32_t TZelvoModbus::OneShot()
{
    return oZelvoModbusClient->ReadHoldingRegisters(0, SensorRegisterCount, oSensorData.data());
}

uint32_t TZelvoModbus::RegisterRead(uint16_t RegAdr)
{
    const uint32_t ID = oZelvoModbusClient->ReadHoldingRegisters(RegAdr, 1, nullptr);
    DoModbusMSG(std::string(ReadPendingText));
    return ID;
}

void TZelvoModbus::Close()
{
    oZelvoModbusConnection->Close();
}

std::string TZelvoModbus::GetReplyStr(const rezidiz::TTransactionInfo& Info) const
{
    if (Info.Reply >= ServerReplyTexts.size())
        return {};
    std::string Text(ServerReplyTexts[Info.Reply]);
    if (Info.Reply == rezidiz::srExceptionReply)
        Text += ": " + oZelvoModbusClient->ExceptionCodeToStr(Info.ExceptionCode);
    return Text;
}

void TZelvoModbus::ConnectionAfterOpen(rezidiz::TModbusConnection* Sender)
{
    // Says what is open, whoever opened it: port, framing, server address.
    const TModbusProtokoll Protocol =
        FOnTcp ? mbpTCP : Sender->TransmissionMode() == rezidiz::tmASCII ? mbpAscii : mbpRTU;
    DoModbusMSG(FormatStatus(LinkOpenedText, {Sender->Port(), std::string(ModbusProtokollNames[Protocol]),
                                              std::to_string(oZelvoModbusClient->ServerAddress())}));
    DoRefresh();
}

void TZelvoModbus::ConnectionAfterClose(rezidiz::TModbusConnection*)
{
    DoModbusMSG(std::string(LinkClosedText));
    DoRefresh();
}

void TZelvoModbus::ClientHoldingRegistersRead(rezidiz::TModbusClient*, const rezidiz::TTransactionInfo& Info,
                                              uint16_t StartReg, uint16_t RegCount,
                                              const rezidiz::TRegValues& RegValues)
{
    if (Info.Reply != rezidiz::srNormalReply || RegValues.empty()) {
        DoModbusMSG(GetReplyStr(Info));
        return;
    }
    DoModbusMSG(FormatStatus(RegisterReadText, {std::to_string(RegValues[0]), std::to_string(StartReg)}));
    if (RegCount == 1) {
        // The register row shows what was read, whichever register it was;
        // the generation register also tells the generation.
        iReadRegisterValue = RegValues[0];
        if (StartReg == reg::Generation)
            DetectModbusType(RegValues[0]);
    } else if (RegCount == SensorRegisterCount && RegValues.size() >= oSensorData.size()) {
        // The whole image, wherever the read began.
        std::copy_n(RegValues.begin(), oSensorData.size(), oSensorData.begin());
        DecodeSensorData();
    }
}

void TZelvoModbus::ClientSingleRegisterWrite(rezidiz::TModbusClient*, const rezidiz::TTransactionInfo& Info,
                                             uint16_t RegAddr, uint16_t RegValue)
{
    if (Info.Reply == rezidiz::srNormalReply)
        DoModbusMSG(FormatStatus(RegisterWrittenText, {std::to_string(RegValue), std::to_string(RegAddr)}));
    else
        DoModbusMSG(GetReplyStr(Info));
}

}  // namespace zelvo
