#pragma once
// The holding registers of a Zelvo gas monitor, as its register image holds
// them. A 32-bit value takes two registers, the lower-numbered one holding
// the low half; two byte-sized codes share a register, the lower-numbered
// sensor in the low byte.

#include <cstdint>

namespace zelvo {

inline constexpr int32_t SensorRegisterCount = 100;
inline constexpr int32_t SensorCount = 8;
inline constexpr int32_t RelayCount = 9;
inline constexpr int32_t TimerCount = 8;

// Values of the generation register.
inline constexpr uint16_t GenerationMarkerV6 = 96;
inline constexpr uint16_t GenerationMarkerV518 = 1298;

// First register of each item; per-sensor items follow sensor by sensor.
// Only the generation register holds the same item in every generation; the
// rest of the map is that of generation V6.
namespace reg {
inline constexpr int32_t DosTime = 0;        // time of the last data set
inline constexpr int32_t DosDate = 1;        // date of the last data set
inline constexpr int32_t FlowAndStatus = 2;  // low byte flow, high byte device status
inline constexpr int32_t Relays = 3;         // relay bits 0..8
inline constexpr int32_t SensorFlags = 4;    // 4 registers, a status byte per sensor
inline constexpr int32_t ReadCounter = 8;
inline constexpr int32_t Values = 9;         // 8 floats, two registers each
inline constexpr int32_t ValuesEx = 25;
inline constexpr int32_t Temperatures = 41;
inline constexpr int32_t MilliVolts = 57;
inline constexpr int32_t GasCodes = 73;      // 4 registers, a byte per sensor
inline constexpr int32_t UnitCodes = 81;     // 4 registers, a byte per sensor
inline constexpr int32_t Generation = 90;
}  // namespace reg

}  // namespace zelvo

namespace zelvo {

// Where each sensor's items lie, for the decoding and for naming the
// registers behind a decoded item alike.
// A float of sensor Sensor in the block starting at First: two registers.
inline constexpr int32_t SensorFloatRegister(int32_t First, int32_t Sensor)
{
    return First + 2 * Sensor;
}
// A byte-sized code of sensor Sensor in the block starting at First.
inline constexpr int32_t SensorByteRegister(int32_t First, int32_t Sensor)
{
    return First + Sensor / 2;
}
// Whether that code is the register's high byte.
inline constexpr bool SensorByteIsHigh(int32_t Sensor)
{
    return Sensor % 2 != 0;
}

}  // namespace zelvo
