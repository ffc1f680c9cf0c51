#pragma once
// TZelvoLineSettings: the line and transaction settings of one protocol (RTU
// or ASCII) as the settings file keeps them, so that a device at another rate
// or framing is usable from every start without editing files.

#include "device/zelvo_types.h"
#include "modbus/connection_types.h"

#include <cstdint>
#include <string>

namespace rezidiz {
class TModbusConnection;
}

namespace zelvo {

class TIniFile;

struct TZelvoLineSettings {
    rezidiz::TBaudRate BaudRate = rezidiz::br9600;
    uint32_t CustomBaudRate = 9600;  // bits per second when BaudRate is brCustom
    rezidiz::TDataBits DataBits = rezidiz::db8;
    rezidiz::TParityScheme Parity = rezidiz::psNone;
    rezidiz::TStopBits StopBits = rezidiz::sb1;
    rezidiz::TFlowControl FlowControl = rezidiz::fcNone;
    uint32_t ReceiveTimeout = 1000;  // ms, 0 without limit
    uint32_t SendTimeout = 1000;     // ms
    uint32_t MaxRetries = 1;         // attempts per transaction, at least 1
    uint32_t SilentInterval = 4;     // character times (RTU) or ms (ASCII)
    uint32_t MinimumSilentInterval = 50;  // ms
    bool EchoQueryBeforeReply = false;
    uint32_t RTSHoldDelay = 0;  // ms

    bool operator==(const TZelvoLineSettings&) const = default;

    // What a start uses when nothing is stored: a new connection's settings at
    // 9600 baud, 8N1 for RTU and 7E1 for ASCII.
    static TZelvoLineSettings Defaults(TModbusProtokoll Protocol);
    // What Connection uses now.
    static TZelvoLineSettings From(const rezidiz::TModbusConnection& Connection);
    // Sets all of them on Connection (not its port or framing).
    void ApplyTo(rezidiz::TModbusConnection& Connection) const;
};

// The settings file's section of a protocol: "Modbus RTU" or "Modbus ASCII".
std::string LineSettingsSection(TModbusProtokoll Protocol);
// True and Settings filled when the file holds the protocol's section; a
// value that cannot be read keeps the protocol's default.
bool ReadLineSettings(const TIniFile& Ini, TModbusProtokoll Protocol, TZelvoLineSettings& Settings);
void WriteLineSettings(TIniFile& Ini, TModbusProtokoll Protocol, const TZelvoLineSettings& Settings);

}  // namespace zelvo
