#include "device/zelvo_reading.h"

#include "common/number_format.h"
#include "device/sensor_state.h"
#include "device/zelvo_modbus.h"
#include "device/zelvo_texts.h"

namespace zelvo {

std::string UnitNameOf(uint8_t Code)
{
    // Codes 0..8; code 0 gives the blank " ", code 9 and above an empty string.
    return Code < UnitNames.size() ? std::string(UnitNames[Code]) : std::string();
}

std::string GasNameOf(uint8_t Code)
{
    return Code < GasNames.size() ? std::string(GasNames[Code]) : std::string();
}

std::string ProtocolNameOf(TModbusProtokoll Protocol)
{
    if (Protocol >= ModbusProtokollNames.size())
        return std::string(UnknownName);
    return std::string(ModbusProtokollNames[Protocol]);
}

std::string ModbusTypeNameOf(TModbusType Type)
{
    switch (Type) {
    case mdtV6: return std::string(ModbusTypeV6Name);
    case mdtV5: return std::string(ModbusTypeV5Name);
    case mdtV518: return std::string(ModbusTypeV518Name);
    // Covers mdtUnknow and any byte value beyond the members.
    default: return std::string(UnknownName);
    }
}

TModbusType ModbusTypeOfMarker(uint16_t Value)
{
    // Only the V6 and V5.18 markers are told apart here; no marker yields mdtV5.
    switch (Value) {
    case GenerationMarkerV6: return mdtV6;
    case GenerationMarkerV518: return mdtV518;
    default: return mdtUnknow;
    }
}

std::string TZelvoSensorReading::StatusText() const
{
    return std::string(SensorStateText(Status));
}

int32_t TZelvoSensorReading::StatusImage() const
{
    return SensorStateImage(Status);
}

bool TZelvoSensorReading::HasReading() const
{
    return SensorHasReading(Status);
}

std::string TZelvoSensorReading::ValueText() const
{
    return FormatNumber(Value);
}

std::string TZelvoSensorReading::TemperatureText() const
{
    return FormatNumber(Temperature) + std::string(DegreesCelsiusSuffix);
}

std::string TZelvoSensorReading::MilliVoltsText() const
{
    return FormatNumber(MilliVolts) + std::string(MilliVoltSuffix);
}

std::string TZelvoSensorReading::UnitText() const
{
    return UnitNameOf(Unit);
}

std::string TZelvoSensorReading::GasText() const
{
    return GasNameOf(Gas);
}

bool TZelvoReading::RelayBit(int32_t Index) const
{
    // Index is bounds-checked before the shift, so a negative or too large index never shifts;
    // with Relays 0b101, indexes 0 and 2 give true.
    return Index >= 0 && Index < RelayCount && ((Relays >> Index) & 1) != 0;
}

bool TZelvoReading::TimerBit(int32_t Index) const
{
    return Index >= 0 && Index < TimerCount && ((Timers >> Index) & 1) != 0;
}

std::string TZelvoReading::ProtocolName() const
{
    return ProtocolNameOf(Protocol);
}

std::string TZelvoReading::TypeName() const
{
    return ModbusTypeNameOf(Type);
}

TZelvoReading ReadingOf(const TZelvoModbus& Device)
{
    TZelvoReading Reading;
    // Only the low byte of the grid's address is kept: 259 becomes 3.
    Reading.Address = static_cast<uint8_t>(Device.ModbusAdress() & 0xFF);
    Reading.Protocol = Device.iModbusProtokoll;
    // Empty when the model has no connection.
    Reading.Port = Device.oZelvoModbusConnection ? Device.oZelvoModbusConnection->Port() : std::string();
    Reading.Type = Device.oModbusType;
    Reading.DataSetTime = Device.dtLastDataRead;
    Reading.ReadCounter = Device.iSensorReadCounter;
    Reading.Flow = Device.iSensorDurchfluss;
    Reading.DeviceStatus = Device.iSensorDeviceStatus;
    Reading.Relays = Device.oRelaisStatus;
    Reading.Timers = Device.oTimerStatus;
    for (int32_t i = 0; i < SensorCount; ++i) {
        TZelvoSensorReading& Sensor = Reading.Sensors[i];
        Sensor.Status = Device.oSensorMessFlag[i];
        Sensor.Value = Device.oValue[i];
        Sensor.ValueEx = Device.oValueEx[i];
        Sensor.Temperature = Device.oTemperatur[i];
        Sensor.MilliVolts = Device.omV[i];
        Sensor.Unit = Device.oMasseinheit[i];
        Sensor.Gas = Device.oGas[i];
    }
    Reading.Registers = Device.oSensorData;
    return Reading;
}

}  // namespace zelvo
