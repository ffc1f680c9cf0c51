#pragma once
// The enumerations of a connection's settings, shared by the connection, its
// serial port and the settings dialog.

#include <cstdint>

namespace rezidiz {

enum TBaudRate : uint8_t {
    br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200,
    br38400, br56000, br57600, br115200, br128000, br256000, brCustom
};
enum TDataBits : uint8_t { db7, db8 };
enum TParityScheme : uint8_t { psNone, psOdd, psEven };
enum TStopBits : uint8_t { sb1, sb2 };
enum TFlowControl : uint8_t { fcNone, fcRtsToggle, fcRtsCts, fcDtrDsr };
enum TConnectionMode : uint8_t { cmClient, cmServer, cmMonitor };
enum TTransmissionMode : uint8_t { tmRTU, tmASCII };
enum TThreadPriority : uint8_t {
    tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical
};

// Bits per second that a rate other than brCustom names; 0 for brCustom.
uint32_t BaudRateValue(TBaudRate Rate);

}  // namespace rezidiz
