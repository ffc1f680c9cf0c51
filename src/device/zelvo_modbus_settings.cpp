// The device component's link settings in the settings file.

#include "common/ini_file.h"
#include "device/zelvo_modbus.h"

#include <algorithm>

namespace zelvo {

namespace {

constexpr const char* SectionModbus = "Modbus";
constexpr const char* KeyComPort = "ComPort";
constexpr const char* KeyAdresse = "Adresse";
constexpr const char* KeyProtokoll = "Protokoll";
// The adapter's stable identity beside its path, so that it is found again
// under another name.
constexpr const char* KeyById = "ComPortById";
constexpr const char* KeySerial = "ComPortSerial";
constexpr const char* KeyUsb = "ComPortUsb";  // "0403:6001@1-1.2"

// Written when there is something to keep, or to clear what was kept.
void WriteIdentityKey(TIniFile& Ini, const char* Key, const std::string& Value)
{
    if (!Value.empty() || !Ini.ReadString(SectionModbus, Key, "").empty())
        Ini.WriteString(SectionModbus, Key, Value);
}

constexpr int32_t DefaultAdresse = 3;

// The TCP line: the chosen endpoint, the last ones (comma-separated, newest
// first) and the framing by name.
constexpr const char* KeyTcpHost = "TcpHost";
constexpr const char* KeyTcpHosts = "TcpHosts";
constexpr const char* KeyTcpFraming = "TcpFraming";
constexpr const char* KeyTcpRequestPause = "TcpRequestPause";

std::vector<std::string> SplitHosts(const std::string& Text)
{
    std::vector<std::string> Hosts;
    size_t From = 0;
    while (From <= Text.size()) {
        const size_t Comma = std::min(Text.find(',', From), Text.size());
        const std::string Host = Text.substr(From, Comma - From);
        if (rezidiz::ParseTcpEndpoint(Host))
            Hosts.push_back(Host);
        From = Comma + 1;
    }
    return Hosts;
}

// Ports typed in by the user: "OtherPort1", "OtherPort2", ... up to the
// first empty one.
std::string OtherPortKey(size_t Number)
{
    return "OtherPort" + std::to_string(Number);
}

}  // namespace

void TZelvoModbus::ReadIni(const TIniFile& Ini)
{
    const std::string Port = Ini.ReadString(SectionModbus, KeyComPort, SelectedComPort());
    FSavedPort = Port;
    FSavedIdentity = {};
    FSavedIdentity.ById = Ini.ReadString(SectionModbus, KeyById, "");
    FSavedIdentity.Serial = Ini.ReadString(SectionModbus, KeySerial, "");
    const std::string Usb = Ini.ReadString(SectionModbus, KeyUsb, "");
    const size_t At = Usb.find('@');
    FSavedIdentity.VidPid = Usb.substr(0, At);
    FSavedIdentity.UsbPath = At == std::string::npos ? "" : Usb.substr(At + 1);
    FOtherPorts.clear();
    for (size_t Number = 1;; ++Number) {
        const std::string Other = Ini.ReadString(SectionModbus, OtherPortKey(Number), "");
        if (Other.empty())
            break;
        FOtherPorts.push_back(Other);
        // Offered while it exists, as a port named on the command line.
        if (std::find(FNamedPorts.begin(), FNamedPorts.end(), Other) == FNamedPorts.end())
            FNamedPorts.push_back(Other);
    }
    if (!FOtherPorts.empty())
        RefreshComPorts();
    if (Port.empty()) {
        if (oComIndex < 0 && !oComList.empty())
            oComIndex = 0;
    } else if (const int32_t Index = IndexOfComPort(Port); Index >= 0) {
        oComIndex = Index;
    } else if (const std::string Moved = FindIdentity(FSavedIdentity, FComPorts); !Moved.empty()) {
        // The same adapter under another name.
        FSavedPort = Moved;
        SelectComPort(Moved);
    } else {
        // Not plugged in yet: it stays the choice, listed as absent.
        SelectComPort(Port);
    }
    iModbusAdress = static_cast<uint32_t>(Ini.ReadInteger(SectionModbus, KeyAdresse, DefaultAdresse));
    // One byte, as the protocol is kept; a value beyond the known ones shows "???".
    iModbusProtokoll = static_cast<TModbusProtokoll>(Ini.ReadInteger(SectionModbus, KeyProtokoll, mbpRTU) & 0xFF);
    oTcpHosts = SplitHosts(Ini.ReadString(SectionModbus, KeyTcpHosts, ""));
    if (oTcpHosts.size() > MaxTcpHosts)
        oTcpHosts.resize(MaxTcpHosts);
    const std::string Host = Ini.ReadString(SectionModbus, KeyTcpHost, "");
    oTcpHost = rezidiz::ParseTcpEndpoint(Host) ? Host : std::string();
    oTcpLink.Framing =
        rezidiz::TcpFramingFromName(Ini.ReadString(SectionModbus, KeyTcpFraming, "mbap")).value_or(rezidiz::tfMBAP);
    oTcpLink.RequestPause =
        std::chrono::milliseconds(std::max(0, Ini.ReadInteger(SectionModbus, KeyTcpRequestPause, 0)));
    for (const TModbusProtokoll Protocol : {mbpRTU, mbpAscii, mbpTCP}) {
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
    const TPortIdentity Identity = SelectedComPortIdentity();
    WriteIdentityKey(Ini, KeyById, Identity.ById);
    WriteIdentityKey(Ini, KeySerial, Identity.Serial);
    WriteIdentityKey(Ini, KeyUsb, Identity.VidPid.empty() ? "" : Identity.VidPid + "@" + Identity.UsbPath);
    for (size_t i = 0; i < FOtherPorts.size(); ++i)
        Ini.WriteString(SectionModbus, OtherPortKey(i + 1), FOtherPorts[i]);
    // One empty key ends the list, whatever a longer one left behind.
    if (!FOtherPorts.empty() || !Ini.ReadString(SectionModbus, OtherPortKey(1), "").empty())
        Ini.WriteString(SectionModbus, OtherPortKey(FOtherPorts.size() + 1), "");
    Ini.WriteInteger(SectionModbus, KeyAdresse, static_cast<int32_t>(iModbusAdress));
    Ini.WriteInteger(SectionModbus, KeyProtokoll, iModbusProtokoll);
    if (!oTcpHost.empty() || !oTcpHosts.empty()) {
        std::string Hosts;
        for (const std::string& Host : oTcpHosts)
            Hosts += (Hosts.empty() ? "" : ",") + Host;
        Ini.WriteString(SectionModbus, KeyTcpHost, oTcpHost);
        Ini.WriteString(SectionModbus, KeyTcpHosts, Hosts);
        Ini.WriteString(SectionModbus, KeyTcpFraming, rezidiz::TcpFramingName(oTcpLink.Framing));
        Ini.WriteInteger(SectionModbus, KeyTcpRequestPause, static_cast<int32_t>(oTcpLink.RequestPause.count()));
    }
    for (const TModbusProtokoll Protocol : {mbpRTU, mbpAscii, mbpTCP})
        if (const auto& Line = oLineSettings[LineSettingsIndex(Protocol)])
            WriteLineSettings(Ini, Protocol, *Line);
}

}  // namespace zelvo
