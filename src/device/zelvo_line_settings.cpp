// Line settings per protocol: defaults, the connection's side and the file's.

#include "device/zelvo_line_settings.h"

#include "common/ini_file.h"
#include "modbus/connection.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace zelvo {

namespace {

// The keys of each protocol's section. WriteLineSettings writes every one of them and
// ReadLineSettings reads them back, so a key renamed here leaves values already stored under the
// old name unread.
constexpr const char* KeyBaudRate = "BaudRate";
constexpr const char* KeyDataBits = "DataBits";
constexpr const char* KeyParity = "Parity";
constexpr const char* KeyStopBits = "StopBits";
constexpr const char* KeyFlowControl = "FlowControl";
constexpr const char* KeyReceiveTimeout = "ReceiveTimeout";
constexpr const char* KeySendTimeout = "SendTimeout";
constexpr const char* KeyMaxRetries = "MaxRetries";
constexpr const char* KeySilentInterval = "SilentInterval";
constexpr const char* KeyMinimumSilentInterval = "MinimumSilentInterval";
constexpr const char* KeyEcho = "EchoQueryBeforeReply";
constexpr const char* KeyRTSHoldDelay = "RTSHoldDelay";

// The position of a name here is the enum value in both directions: ReadName casts the matched
// index to the enum, and WriteLineSettings looks the enum value up by index. The order must
// therefore follow the enums.
constexpr std::array<std::string_view, 3> ParityNames{"None", "Odd", "Even"};
constexpr std::array<std::string_view, 4> FlowControlNames{"None", "RtsToggle", "RtsCts", "DtrDsr"};

// The index of Text in Names, ignoring case; Default when it is none of them.
template <class T, size_t N>
T ReadName(const TIniFile& Ini, const std::string& Section, const char* Key,
           const std::array<std::string_view, N>& Names, T Default)
{
    // A missing key reads as "", which matches no name and so yields Default. For example, "even"
    // or "EVEN" under Parity gives index 2.
    const std::string Text = Ini.ReadString(Section, Key, "");
    for (size_t i = 0; i < N; ++i) {
        const std::string_view Name = Names[i];
        // The lengths are compared first because three-iterator std::equal reads Name only for
        // Text's length. Each char is cast to uint8_t so that tolower never gets a negative value.
        if (Text.size() == Name.size() &&
            std::equal(Text.begin(), Text.end(), Name.begin(),
                       [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); }))
            return static_cast<T>(i);
    }
    return Default;
}

// A non-negative number of the file, Default for anything else.
uint32_t ReadCount(const TIniFile& Ini, const std::string& Section, const char* Key, uint32_t Default)
{
    // -1 marks an absent or unreadable key. Every negative stored value falls back the same way,
    // so a stored 0 is kept but -5 becomes Default.
    const int32_t Value = Ini.ReadInteger(Section, Key, -1);
    return Value < 0 ? Default : uint32_t(Value);
}

}  // namespace

TZelvoLineSettings TZelvoLineSettings::Defaults(TModbusProtokoll Protocol)
{
    // Starting from a fresh connection makes timeouts, retries, silent intervals, echo, RTS delay
    // and flow control follow the connection's own defaults. Only the rate and frame format are
    // overridden below.
    const rezidiz::TModbusConnection Fresh;
    TZelvoLineSettings Settings = From(Fresh);
    Settings.BaudRate = rezidiz::br9600;
    // The custom rate is kept equal to the standard one, so a later switch to brCustom does not
    // pick up a stale number.
    Settings.CustomBaudRate = 9600;
    Settings.StopBits = rezidiz::sb1;
    // ASCII gets 7E1; RTU, TCP and any other value get 8N1.
    if (Protocol == mbpAscii) {
        Settings.DataBits = rezidiz::db7;
        Settings.Parity = rezidiz::psEven;
    } else {
        Settings.DataBits = rezidiz::db8;
        Settings.Parity = rezidiz::psNone;
    }
    return Settings;
}

TZelvoLineSettings TZelvoLineSettings::From(const rezidiz::TModbusConnection& Connection)
{
    TZelvoLineSettings Settings;
    Settings.BaudRate = Connection.BaudRate();
    Settings.CustomBaudRate = Connection.CustomBaudRate();
    Settings.DataBits = Connection.DataBits();
    Settings.Parity = Connection.Parity();
    Settings.StopBits = Connection.StopBits();
    Settings.FlowControl = Connection.FlowControl();
    Settings.ReceiveTimeout = Connection.ReceiveTimeout();
    Settings.SendTimeout = Connection.SendTimeout();
    Settings.MaxRetries = Connection.MaxRetries();
    Settings.SilentInterval = Connection.SilentInterval();
    Settings.MinimumSilentInterval = Connection.MinimumSilentInterval();
    Settings.EchoQueryBeforeReply = Connection.EchoQueryBeforeReply();
    Settings.RTSHoldDelay = Connection.RTSHoldDelay();
    return Settings;
}

void TZelvoLineSettings::ApplyTo(rezidiz::TModbusConnection& Connection) const
{
    // The custom rate first: setting it selects brCustom.
    if (CustomBaudRate > 0)
        Connection.SetCustomBaudRate(CustomBaudRate);
    // This is set after the custom rate, so a standard BaudRate replaces the brCustom that the
    // custom setter selected. When BaudRate is brCustom, the number set just before stays in
    // force.
    Connection.SetBaudRate(BaudRate);
    Connection.SetDataBits(DataBits);
    Connection.SetParity(Parity);
    Connection.SetStopBits(StopBits);
    Connection.SetReceiveTimeout(ReceiveTimeout);
    Connection.SetSendTimeout(SendTimeout);
    Connection.SetMaxRetries(MaxRetries);
    Connection.SetSilentInterval(SilentInterval);
    Connection.SetMinimumSilentInterval(MinimumSilentInterval);
    Connection.SetEchoQueryBeforeReply(EchoQueryBeforeReply);
    Connection.SetRTSHoldDelay(RTSHoldDelay);
    // Refused on an open link, so last: what came before still applies.
    if (Connection.FlowControl() != FlowControl)
        Connection.SetFlowControl(FlowControl);
}

std::string LineSettingsSection(TModbusProtokoll Protocol)
{
    // TCP has its own section; any protocol value other than ASCII or TCP falls to RTU.
    return Protocol == mbpAscii ? "Modbus ASCII" : Protocol == mbpTCP ? "Modbus TCP/IP" : "Modbus RTU";
}

bool ReadLineSettings(const TIniFile& Ini, TModbusProtokoll Protocol, TZelvoLineSettings& Settings)
{
    const std::string Section = LineSettingsSection(Protocol);
    int32_t Rate = 0;
    // BaudRate alone decides whether the section counts as present. If it is missing, unparsable,
    // zero or negative, the function returns false and Settings is left untouched.
    if (!ParseIniInteger(Ini.ReadString(Section, KeyBaudRate, ""), Rate) || Rate <= 0)
        return false;
    const TZelvoLineSettings Default = TZelvoLineSettings::Defaults(Protocol);
    // Every other value starts from the protocol's defaults, not from the caller's Settings. A
    // missing or invalid key therefore always means the default.
    Settings = Default;
    // A standard rate by its name, any other as a custom rate.
    Settings.BaudRate = rezidiz::brCustom;
    // A rate equal to the value of some standard enum below brCustom takes that enum. A rate that
    // matches none stays brCustom, and its number goes to CustomBaudRate.
    for (int32_t i = 0; i < rezidiz::brCustom; ++i)
        if (rezidiz::BaudRateValue(rezidiz::TBaudRate(i)) == uint32_t(Rate))
            Settings.BaudRate = rezidiz::TBaudRate(i);
    if (Settings.BaudRate == rezidiz::brCustom)
        Settings.CustomBaudRate = uint32_t(Rate);
    // Only 7 or 8 are accepted. The 0 of a missing key, or any other number, keeps the default.
    const int32_t DataBits = Ini.ReadInteger(Section, KeyDataBits, 0);
    if (DataBits == 7 || DataBits == 8)
        Settings.DataBits = DataBits == 7 ? rezidiz::db7 : rezidiz::db8;
    Settings.Parity = ReadName(Ini, Section, KeyParity, ParityNames, Default.Parity);
    const int32_t StopBits = Ini.ReadInteger(Section, KeyStopBits, 0);
    if (StopBits == 1 || StopBits == 2)
        Settings.StopBits = StopBits == 1 ? rezidiz::sb1 : rezidiz::sb2;
    Settings.FlowControl = ReadName(Ini, Section, KeyFlowControl, FlowControlNames, Default.FlowControl);
    Settings.ReceiveTimeout = ReadCount(Ini, Section, KeyReceiveTimeout, Default.ReceiveTimeout);
    Settings.SendTimeout = ReadCount(Ini, Section, KeySendTimeout, Default.SendTimeout);
    Settings.MaxRetries = ReadCount(Ini, Section, KeyMaxRetries, Default.MaxRetries);
    // A stored 0 is replaced by the default, since a transaction needs at least one attempt.
    if (Settings.MaxRetries == 0)
        Settings.MaxRetries = Default.MaxRetries;
    Settings.SilentInterval = ReadCount(Ini, Section, KeySilentInterval, Default.SilentInterval);
    Settings.MinimumSilentInterval = ReadCount(Ini, Section, KeyMinimumSilentInterval, Default.MinimumSilentInterval);
    // Any non-zero integer reads as true; a missing key yields the default's 0 or 1.
    Settings.EchoQueryBeforeReply = Ini.ReadInteger(Section, KeyEcho, Default.EchoQueryBeforeReply) != 0;
    Settings.RTSHoldDelay = ReadCount(Ini, Section, KeyRTSHoldDelay, Default.RTSHoldDelay);
    return true;
}

void WriteLineSettings(TIniFile& Ini, TModbusProtokoll Protocol, const TZelvoLineSettings& Settings)
{
    const std::string Section = LineSettingsSection(Protocol);
    // The file always holds bits per second, whether the rate is custom or standard.
    // ReadLineSettings maps that number back to a standard enum where one matches.
    const uint32_t Rate = Settings.BaudRate == rezidiz::brCustom ? Settings.CustomBaudRate
                                                                 : rezidiz::BaudRateValue(Settings.BaudRate);
    Ini.WriteInteger(Section, KeyBaudRate, int32_t(Rate));
    // Only db7 is written as 7; every other data-bits value is written as 8. Stop bits likewise:
    // only sb2 becomes 2.
    Ini.WriteInteger(Section, KeyDataBits, Settings.DataBits == rezidiz::db7 ? 7 : 8);
    // at() throws std::out_of_range for an enum value beyond the name table, instead of reading
    // past it.
    Ini.WriteString(Section, KeyParity, std::string(ParityNames.at(Settings.Parity)));
    Ini.WriteInteger(Section, KeyStopBits, Settings.StopBits == rezidiz::sb2 ? 2 : 1);
    Ini.WriteString(Section, KeyFlowControl, std::string(FlowControlNames.at(Settings.FlowControl)));
    // The unsigned counts are stored as int32_t. On reading, ReadCount turns any negative stored
    // value back into the default.
    Ini.WriteInteger(Section, KeyReceiveTimeout, int32_t(Settings.ReceiveTimeout));
    Ini.WriteInteger(Section, KeySendTimeout, int32_t(Settings.SendTimeout));
    Ini.WriteInteger(Section, KeyMaxRetries, int32_t(Settings.MaxRetries));
    Ini.WriteInteger(Section, KeySilentInterval, int32_t(Settings.SilentInterval));
    Ini.WriteInteger(Section, KeyMinimumSilentInterval, int32_t(Settings.MinimumSilentInterval));
    Ini.WriteInteger(Section, KeyEcho, Settings.EchoQueryBeforeReply ? 1 : 0);
    Ini.WriteInteger(Section, KeyRTSHoldDelay, int32_t(Settings.RTSHoldDelay));
}

}  // namespace zelvo
