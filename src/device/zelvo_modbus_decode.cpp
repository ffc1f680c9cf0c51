// Decoding the register image and the getters that turn it into texts.

#include "common/number_format.h"
#include "device/image_indices.h"
#include "device/sensor_state.h"
#include "device/zelvo_modbus.h"
#include "device/zelvo_reading.h"
#include "device/zelvo_texts.h"
#include "modbus/registers.h"

namespace zelvo {

namespace {

// The device sends 32-bit values low word first.
constexpr bool HighWordFirst = false;

// What one sensor status flag means. SensorStateText, SensorStateImage, SensorHasReading and the
// getters each take one field of it.
struct TSensorState {
    std::string_view Text;
    int32_t Image;
    bool Reading;  // whether its value is a measurement
};

// The low nibble of a sensor's status flag tells its phase; only a measuring
// sensor (bit 3 set, low nibble not 0xF) reports an error in the high nibble.
TSensorState SensorState(uint8_t Flag)
{
    // Worked cases. 0x3F: phase 0xF, so OK whatever the high nibble. 0x05: bit 3 clear, so
    // warm-up, still a reading. 0x38: bit 3 set, high nibble 3, so linearization error. 0x08: OK.
    const uint8_t Phase = Flag & 0x0F;
    // Checked before bit 3, because 0x0F has bit 3 set and would otherwise reach the error switch.
    if (Phase == 0x0F)
        return {SensorOkText, ImageOkButton, true};
    if (Phase == 0)
        return {SensorUnknownText, ImageItemDisable, false};
    if ((Flag & 0x08) == 0)
        return {SensorWarmupText, ImageItemEnable, true};
    switch (Flag >> 4) {
    case 0: return {SensorOkText, ImageOkButton, true};
    case 3: return {SensorLinearizationErrorText, ImageStop, false};
    case 4: return {SensorThermocoupleBreakText, ImageStop, false};
    case 5: return {SensorComparisonPointText, ImageStop, false};
    default: return {SensorUnknownErrorText, ImageStop, false};
    }
}

bool IsSensor(int32_t Index)
{
    return Index >= 0 && Index < SensorCount;
}

uint8_t LowByte(uint16_t Word)
{
    return uint8_t(Word & 0xFF);
}

uint8_t HighByte(uint16_t Word)
{
    return uint8_t(Word >> 8);
}

// Byte-sized codes, two sensors to a register starting at First.
void DecodeBytes(const std::array<uint16_t, SensorRegisterCount>& Image, int32_t First,
                 std::array<uint8_t, SensorCount>& Target)
{
    for (int32_t i = 0; i < SensorCount; ++i) {
        // The register map's helpers pick, for sensor i, the register after First and which of its
        // two bytes holds the code.
        const uint16_t Word = Image[SensorByteRegister(First, i)];
        Target[i] = SensorByteIsHigh(i) ? HighByte(Word) : LowByte(Word);
    }
}

// Floats, two registers to a sensor starting at First, taken bit for bit.
void DecodeFloats(const std::array<uint16_t, SensorRegisterCount>& Image, int32_t First,
                  std::array<float, SensorCount>& Target)
{
    for (int32_t i = 0; i < SensorCount; ++i) {
        const int32_t Low = SensorFloatRegister(First, i);
        // Low is passed as the first word with HighWordFirst false, matching the device's
        // low-word-first order.
        Target[i] = rezidiz::RegistersToSingle(Image[Low], Image[Low + 1], HighWordFirst);
    }
}

}  // namespace

std::string_view SensorStateText(uint8_t Flag)
{
    return SensorState(Flag).Text;
}

int32_t SensorStateImage(uint8_t Flag)
{
    return SensorState(Flag).Image;
}

bool SensorHasReading(uint8_t Flag)
{
    return SensorState(Flag).Reading;
}

void TZelvoModbus::ForgetReadings()
{
    oSensorData.fill(0);
    oModbusType = mdtUnknow;
    iReadRegisterValue = 0;
    iSensorReadCounter = 0;
    // 0 is the documented "no valid date" value that the JSON reports as null.
    dtLastDataRead = 0;
    oRelaisStatus = 0;
    oTimerStatus = 0;
    iSensorDurchfluss = 0;
    iSensorDeviceStatus = 0;
    oSensorMessFlag.fill(0);
    oTemperatur.fill(0);
    oValue.fill(0);
    oValueEx.fill(0);
    omV.fill(0);
    oSensorTyp.fill(0);
    oGas.fill(0);
    oMasseinheit.fill(0);
    DoRefresh();
}

void TZelvoModbus::DetectModbusType(uint16_t Value)
{
    oModbusType = ModbusTypeOfMarker(Value);
}

void TZelvoModbus::DecodeSensorData()
{
    // The generation is detected first. For any type but V6, the other fields keep their previous
    // values, yet DoRefresh below still runs, so the new type is shown.
    DetectModbusType(oSensorData[reg::Generation]);
    // Other generations lay their registers out differently: keep what is known.
    if (oModbusType == mdtV6) {
        // The time register becomes the low half and the date register the high half, giving the
        // DOS packed date-time layout.
        const auto DosDateTime = static_cast<uint32_t>(
            rezidiz::RegistersToInteger(oSensorData[reg::DosTime], oSensorData[reg::DosDate], HighWordFirst));
        // A date-time that does not convert gives 0 rather than a bogus date.
        dtLastDataRead = DosDateTimeToDateTime(DosDateTime).value_or(0);
        iSensorReadCounter = oSensorData[reg::ReadCounter];
        // One register holds both values: the low byte is the flow and the high byte the device
        // status, so each stays within 0..255.
        iSensorDurchfluss = LowByte(oSensorData[reg::FlowAndStatus]);
        iSensorDeviceStatus = HighByte(oSensorData[reg::FlowAndStatus]);
        oRelaisStatus = oSensorData[reg::Relays];
        // oTimerStatus and oSensorTyp are never set here; no register carries them.
        DecodeBytes(oSensorData, reg::SensorFlags, oSensorMessFlag);
        DecodeFloats(oSensorData, reg::Values, oValue);
        DecodeFloats(oSensorData, reg::ValuesEx, oValueEx);
        DecodeFloats(oSensorData, reg::Temperatures, oTemperatur);
        DecodeFloats(oSensorData, reg::MilliVolts, omV);
        DecodeBytes(oSensorData, reg::GasCodes, oGas);
        DecodeBytes(oSensorData, reg::UnitCodes, oMasseinheit);
    }
    DoRefresh();
}

uint16_t TZelvoModbus::GetRegisterData(int32_t Index) const
{
    // Bounded by the register count, not the sensor count like the per-sensor getters.
    return Index >= 0 && Index < SensorRegisterCount ? oSensorData[Index] : 0;
}

float TZelvoModbus::GetmV(int32_t Index) const
{
    return IsSensor(Index) ? omV[Index] : 0.0f;
}

float TZelvoModbus::GetTemperatur(int32_t Index) const
{
    return IsSensor(Index) ? oTemperatur[Index] : 0.0f;
}

float TZelvoModbus::GetValue(int32_t Index) const
{
    return IsSensor(Index) ? oValue[Index] : 0.0f;
}

std::string TZelvoModbus::GetmVStr(int32_t Index) const
{
    return FormatNumber(GetmV(Index)) + std::string(MilliVoltSuffix);
}

std::string TZelvoModbus::GetTemperaturStr(int32_t Index) const
{
    return FormatNumber(GetTemperatur(Index)) + std::string(DegreesCelsiusSuffix);
}

std::string TZelvoModbus::GetValueStr(int32_t Index) const
{
    return FormatNumber(GetValue(Index));
}

std::string TZelvoModbus::GetSensorStr(int32_t Index) const
{
    // The text depends only on the decoded status flag, through SensorState.
    return IsSensor(Index) ? std::string(SensorState(oSensorMessFlag[Index]).Text) : std::string();
}

int32_t TZelvoModbus::GetImageIndex(int32_t Index) const
{
    return IsSensor(Index) ? SensorState(oSensorMessFlag[Index]).Image : ImageNone;
}

std::string TZelvoModbus::GetMasseinheitStr(int32_t Index) const
{
    return IsSensor(Index) ? UnitNameOf(oMasseinheit[Index]) : std::string();
}

std::string TZelvoModbus::GetGasnameStr(int32_t Index) const
{
    return IsSensor(Index) ? GasNameOf(oGas[Index]) : std::string();
}

bool TZelvoModbus::GetRelaisBit(int32_t Index) const
{
    // Bit Index of the relay word. For example, 0x0005 reports relays 0 and 2 as on; indices at or
    // past RelayCount give false.
    return Index >= 0 && Index < RelayCount && ((oRelaisStatus >> Index) & 1) != 0;
}

bool TZelvoModbus::GetTimerBit(int32_t Index) const
{
    return Index >= 0 && Index < TimerCount && ((oTimerStatus >> Index) & 1) != 0;
}

int32_t TZelvoModbus::StatusImage() const
{
    // A missing connection also gives ImageStop.
    return oZelvoModbusConnection && oZelvoModbusConnection->Active() ? ImageOkButton : ImageStop;
}

std::string TZelvoModbus::ModbusProtokoll() const
{
    return ProtocolNameOf(iModbusProtokoll);
}

std::string TZelvoModbus::ModbusTyp() const
{
    return ModbusTypeNameOf(oModbusType);
}

}  // namespace zelvo
