#pragma once
// TZelvoReading: one decoded read of a gas monitor's register image, as a
// value. It is taken from the device model right after its decode, so there
// is one decoder; every consumer (state report, trend, readings log, MQTT,
// snapshot) works from this value instead of reading the model back, which
// by then may hold another device's image.

#include "common/date_time.h"
#include "device/register_map.h"
#include "device/zelvo_types.h"

#include <array>
#include <cstdint>
#include <string>

namespace zelvo {

class TZelvoModbus;

struct TZelvoSensorReading {
    uint8_t Status = 0;  // the sensor's status flag
    float Value = 0;
    float ValueEx = 0;
    float Temperature = 0;  // °C
    float MilliVolts = 0;
    uint8_t Unit = 0;  // unit code, index into UnitNames
    uint8_t Gas = 0;   // gas code, index into GasNames

    bool operator==(const TZelvoSensorReading&) const = default;

    // The texts as the grid shows them: "OK", "1,234.50", "21.00 °C",
    // "12.50 mV"; unit and gas as the device's tables hold them (a blank
    // for none).
    std::string StatusText() const;
    int32_t StatusImage() const;
    // Whether Value is a measurement (device/sensor_state.h); when not, it
    // is shown, logged, trended and published as no value at all.
    bool HasReading() const;
    std::string ValueText() const;
    std::string TemperatureText() const;
    std::string MilliVoltsText() const;
    std::string UnitText() const;
    std::string GasText() const;
};

struct TZelvoReading {
    // Where it was read.
    uint8_t Address = 0;
    TModbusProtokoll Protocol = mbpRTU;
    std::string Port;
    // What the device sent.
    TModbusType Type = mdtUnknow;  // the protocol generation
    TDateTime DataSetTime = 0;     // 0 when the device sent no valid date
    int32_t ReadCounter = 0;
    int32_t Flow = 0;          // 0..255
    int32_t DeviceStatus = 0;  // 0..255
    uint16_t Relays = 0;       // relay bits 0..8
    uint8_t Timers = 0;        // timer bits 0..7; no register carries them
    std::array<TZelvoSensorReading, SensorCount> Sensors{};
    std::array<uint16_t, SensorRegisterCount> Registers{};

    bool operator==(const TZelvoReading&) const = default;

    bool RelayBit(int32_t Index) const;  // false outside 0..8
    bool TimerBit(int32_t Index) const;  // false outside 0..7
    std::string ProtocolName() const;    // "Modbus RTU"
    std::string TypeName() const;        // "Zelvo-Protokoll 1", "???" when unknown
};

// What Device holds after its last decode; the address is the grid's, the
// port its link's.
TZelvoReading ReadingOf(const TZelvoModbus& Device);

// The tables' texts of a code; empty outside the table.
std::string UnitNameOf(uint8_t Code);
std::string GasNameOf(uint8_t Code);
std::string ProtocolNameOf(TModbusProtokoll Protocol);
std::string ModbusTypeNameOf(TModbusType Type);
// The generation the value of the generation register tells; mdtUnknow for
// any other value.
TModbusType ModbusTypeOfMarker(uint16_t Value);

}  // namespace zelvo
