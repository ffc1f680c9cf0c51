#pragma once
// The texts of the device model, each standing once.

#include "modbus/types.h"

#include <array>
#include <string>
#include <string_view>

namespace zelvo {

// By TModbusProtokoll.
inline constexpr std::array<std::string_view, 4> ModbusProtokollNames{
    "Modbus RTU", "Modbus ASCII", "Modbus TCP/IP", "Kabeltest"};

// By unit code.
inline constexpr std::array<std::string_view, 9> UnitNames{
    " ", "C", "ppm", "Vol %", "dl/h", "mV", "mBar", "kPa", "mg/l"};

// A unit as people read it: trimmed, and degrees as "°C" where the device
// says "C".
std::string PeopleUnit(std::string_view Unit);

// By gas code.
inline constexpr std::array<std::string_view, 43> GasNames{
    " ",     "O2",    "H2O",  "N2O",   "CH4",   "CO2",   "H2",    "KR",    "HE",    "CL2",   "HCL",
    "SO2",   "H2S",   "NH3",  "N2",    "CO",    "TP",    "BE",    "C2H2",  "C2H4",  "C3H6",  "CNHN",
    "Temp.", "C-Pegel", "Beta", "RG",  "C3H8",  "D2",    "HFO",   "R410A", "R32",   "R454B", "R452B",
    "R454A", "R290",  "R1234", "R50",  "R170",  "R600",  "R600A", "R1150", "R1270", "R454C"};

// Shown for a protocol or generation without a name.
inline constexpr std::string_view UnknownName = "???";

// Protocol generations.
inline constexpr std::string_view ModbusTypeV6Name = "Zelvo-Protokoll 1";
inline constexpr std::string_view ModbusTypeV5Name = "Zelvo-Protokoll 2";
inline constexpr std::string_view ModbusTypeV518Name = "Zelvo-Protokoll 5.18";

// Sensor states.
inline constexpr std::string_view SensorOkText = "OK";
inline constexpr std::string_view SensorUnknownText = "Unknow";
inline constexpr std::string_view SensorWarmupText = "Warmup";
inline constexpr std::string_view SensorLinearizationErrorText = "Linearization error";
inline constexpr std::string_view SensorThermocoupleBreakText = "Thermocouple break";
inline constexpr std::string_view SensorComparisonPointText = "Comparison point defective";
inline constexpr std::string_view SensorUnknownErrorText = "unknow Error";

// Units appended to readings.
inline constexpr std::string_view MilliVoltSuffix = " mV";
inline constexpr std::string_view DegreesCelsiusSuffix = " °C";

// Outcome of a finished transaction, by rezidiz::TServerReply.
inline constexpr std::array<std::string_view, 6> ServerReplyTexts{
    "Timed out (no reply)",
    "Timed out (reply frame is corrupted)",
    "Timed out (reply from unexpected server)",
    "Failed (reply does not match request)",
    "Failed (server returned exception reply)",
    "Transaction succeeded"};
static_assert(ServerReplyTexts.size() == rezidiz::srNormalReply + 1);

// Status texts of the link; "%d" and "%s" take the arguments in order.
inline constexpr std::string_view RegisterReadText = "Value %d has been read from holding register %d";
inline constexpr std::string_view RegisterWrittenText = "Value %d has been written to holding register %d";
inline constexpr std::string_view ReadPendingText = "Read transaction is being processed...";
inline constexpr std::string_view LinkClosedText = "Modbus Close...";
inline constexpr std::string_view NotATcpAddressText = "Not a TCP address (HOST[:PORT]): %s";
inline constexpr std::string_view LinkOpenedText = "Modbus Open (%s, %s, address %d)";

}  // namespace zelvo
