// The device component's link settings in the settings file.

#include "device/ini_file.h"
#include "device/zelvo_modbus.h"

namespace zelvo {

namespace {

constexpr const char* SectionModbus = "Modbus";
constexpr const char* KeyComPort = "ComPort";
constexpr const char* KeyAdresse = "Adresse";
constexpr const char* KeyProtokoll = "Protokoll";

constexpr int32_t DefaultAdresse = 3;

}  // namespace

void TZelvoModbus::ReadIni(const TIniFile& Ini)
{
    const std::string Port = Ini.ReadString(SectionModbus, KeyComPort, SelectedComPort());
    const int32_t Index = IndexOfComPort(Port);
    if (Index >= 0)
        oComIndex = Index;
    else if (!oComList.empty())
        oComIndex = 0;
    iModbusAdress = static_cast<uint32_t>(Ini.ReadInteger(SectionModbus, KeyAdresse, DefaultAdresse));
    // One byte, as the protocol is kept; a value beyond the known ones shows "???".
    iModbusProtokoll = static_cast<TModbusProtokoll>(Ini.ReadInteger(SectionModbus, KeyProtokoll, mbpRTU) & 0xFF);
    for (const TModbusProtokoll Protocol : {mbpRTU, mbpAscii}) {
        TZelvoLineSettings Line;
        if (ReadLineSettings(Ini, Protocol, Line))
            oLineSettings[LineSettingsIndex(Protocol)] = Line;
        else
            oLineSettings[LineSettingsIndex(Protocol)].reset();
    }
}

void TZelvoModbus::WriteIni(TIniFile& Ini) const
{
    Ini.WriteString(SectionModbus, KeyComPort, SelectedComPort());
    Ini.WriteInteger(SectionModbus, KeyAdresse, static_cast<int32_t>(iModbusAdress));
    Ini.WriteInteger(SectionModbus, KeyProtokoll, iModbusProtokoll);
    for (const TModbusProtokoll Protocol : {mbpRTU, mbpAscii})
        if (const auto& Line = oLineSettings[LineSettingsIndex(Protocol)])
            WriteLineSettings(Ini, Protocol, *Line);
}

}  // namespace zelvo
