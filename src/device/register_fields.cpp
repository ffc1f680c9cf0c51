/*
 * Finds the registers behind each decoded item and words them for tooltips. SpanOf builds each
 * item's register span from the register map's constants and sensor layout functions and is the
 * only source of spans. FieldRegisters expands one span, and FieldsOfRegister scans every item of
 * DecodedFields for spans holding a register. The tooltips pair a span's raw register values with
 * DecodedText, which formats the item from a TZelvoReading.
 */
#include "device/register_fields.h"

#include "device/sensor_state.h"
#include "device/state_report.h"
#include "device/zelvo_modbus.h"
#include "device/zelvo_reading.h"

namespace zelvo {

namespace {

// A run of Count registers from First; Byte narrows a one-register span to its low or high half.
struct TSpan {
    int32_t First;
    int32_t Count;  // 0: no register
    // For byte-sized items: which byte of the register (none: the whole word).
    int32_t Byte = -1;  // 0 low, 1 high
};

// Sensor 5 in the block at 73 is register 75, high byte because 5 is odd.
TSpan SensorByte(int32_t First, int32_t Sensor)
{
    return {SensorByteRegister(First, Sensor), 1, SensorByteIsHigh(Sensor) ? 1 : 0};
}

// Sensor 2 in the block at 41 takes registers 45 and 46.
TSpan SensorFloat(int32_t First, int32_t Sensor)
{
    return {SensorFloatRegister(First, Sensor), 2};
}

TSpan SpanOf(const TDecodedField& Field)
{
    switch (Field.Kind) {
    case dfGeneration: return {reg::Generation, 1};
    case dfRelays: return {reg::Relays, 1};
    // Count 0 ties the timers to no register: FieldsOfRegister never returns them and their
    // tooltip says no register carries them.
    case dfTimers: return {0, 0};
    // Device status and flow share register 2 as its high and low byte.
    case dfDeviceStatus: return {reg::FlowAndStatus, 1, 1};
    case dfFlow: return {reg::FlowAndStatus, 1, 0};
    case dfDataSetTime: return {reg::DosTime, 2};
    case dfReadCounter: return {reg::ReadCounter, 1};
    case dfSensorStatus: return SensorByte(reg::SensorFlags, Field.Sensor);
    case dfTemperature: return SensorFloat(reg::Temperatures, Field.Sensor);
    case dfValue: return SensorFloat(reg::Values, Field.Sensor);
    case dfUnit: return SensorByte(reg::UnitCodes, Field.Sensor);
    case dfGas: return SensorByte(reg::GasCodes, Field.Sensor);
    case dfMilliVolts: return SensorFloat(reg::MilliVolts, Field.Sensor);
    }
    // Reached only for a Kind outside the enum.
    return {0, 0};
}

std::string DecodedText(const TZelvoReading& Reading, const TDecodedField& Field)
{
    // The element is looked up only when called, so the sensor range check below runs before any
    // indexing.
    const auto Sensor = [&]() -> const TZelvoSensorReading& { return Reading.Sensors[size_t(Field.Sensor)]; };
    switch (Field.Kind) {
    case dfGeneration: return Reading.TypeName();
    case dfRelays: {
        std::string Bits;
        // Bit 8 comes first, matching the "relays 8..0" label.
        for (int32_t Bit = RelayCount - 1; Bit >= 0; --Bit)
            Bits += Reading.RelayBit(Bit) ? '1' : '0';
        return "relays 8..0 " + Bits;
    }
    case dfTimers: return {};
    case dfDeviceStatus: return std::to_string(Reading.DeviceStatus);
    case dfFlow: return std::to_string(Reading.Flow) + " dl";
    case dfDataSetTime: return Reading.DataSetTime == 0 ? "-" : DateTimeText(Reading.DataSetTime, ' ');
    case dfReadCounter: return std::to_string(Reading.ReadCounter);
    default: break;
    }
    // A per-sensor kind with a sensor outside 0..7 gives empty text.
    if (Field.Sensor < 0 || Field.Sensor >= SensorCount)
        return {};
    switch (Field.Kind) {
    case dfSensorStatus: return Sensor().StatusText();
    case dfTemperature: return Sensor().TemperatureText();
    case dfValue:
        // What the registers hold is no reading while the sensor is in error.
        if (!Sensor().HasReading())
            return std::string(NoReadingText);
        return Sensor().ValueText();
    case dfUnit: return Sensor().UnitText();
    case dfGas: return Sensor().GasText();
    case dfMilliVolts: return Sensor().MilliVoltsText();
    default: return {};
    }
}

std::string RangeText(const TSpan& Span)
{
    if (Span.Count == 1)
        return "Register " + std::to_string(Span.First) +
               (Span.Byte < 0 ? "" : Span.Byte ? " (high byte)" : " (low byte)");
    // A 2-register span from 45 gives "Registers 45–46", with an en dash.
    return "Registers " + std::to_string(Span.First) + "\u2013" + std::to_string(Span.First + Span.Count - 1);
}

}  // namespace

std::vector<TDecodedField> DecodedFields()
{
    std::vector<TDecodedField> Fields;
    // The device's own items come first, then six items per sensor, sensor 0 to 7.
    for (const TDecodedFieldKind Kind :
         {dfGeneration, dfRelays, dfTimers, dfDeviceStatus, dfFlow, dfDataSetTime, dfReadCounter})
        Fields.push_back({Kind, -1});
    for (int32_t Sensor = 0; Sensor < SensorCount; ++Sensor)
        for (const TDecodedFieldKind Kind : {dfSensorStatus, dfTemperature, dfValue, dfUnit, dfGas, dfMilliVolts})
            Fields.push_back({Kind, Sensor});
    return Fields;
}

std::vector<int32_t> FieldRegisters(const TDecodedField& Field)
{
    const TSpan Span = SpanOf(Field);
    std::vector<int32_t> Registers;
    for (int32_t i = 0; i < Span.Count; ++i)
        Registers.push_back(Span.First + i);
    return Registers;
}

std::vector<TDecodedField> FieldsOfRegister(int32_t Register)
{
    std::vector<TDecodedField> Result;
    for (const TDecodedField& Field : DecodedFields()) {
        const TSpan Span = SpanOf(Field);
        // The half-open test means a Count 0 span matches no register.
        if (Register >= Span.First && Register < Span.First + Span.Count)
            Result.push_back(Field);
    }
    return Result;
}

std::string FieldName(const TDecodedField& Field)
{
    const char* Name = "";
    switch (Field.Kind) {
    case dfGeneration: Name = "device generation"; break;
    case dfRelays: Name = "relays"; break;
    case dfTimers: Name = "timers"; break;
    case dfDeviceStatus: Name = "device status"; break;
    case dfFlow: Name = "flow"; break;
    case dfDataSetTime: Name = "time of the data set"; break;
    case dfReadCounter: Name = "read counter"; break;
    case dfSensorStatus: Name = "status"; break;
    case dfTemperature: Name = "temperature"; break;
    case dfValue: Name = "value"; break;
    case dfUnit: Name = "unit"; break;
    case dfGas: Name = "gas"; break;
    case dfMilliVolts: Name = "mV"; break;
    }
    if (Field.Sensor < 0)
        return Name;
    // Field.Sensor counts from 0; people count sensors from 1.
    return std::string(Name) + " of sensor " + std::to_string(Field.Sensor + 1);
}

std::string FieldTooltip(const TZelvoReading& Reading, const TDecodedField& Field)
{
    const TSpan Span = SpanOf(Field);
    // A span with no registers has no values to show.
    if (Span.Count == 0)
        return "No register carries the " + FieldName(Field);
    std::string Text = RangeText(Span) + ":";
    for (int32_t i = 0; i < Span.Count; ++i)
        Text += " " + Hex4(Reading.Registers[size_t(Span.First + i)]);
    return Text + " \u2192 " + DecodedText(Reading, Field);
}

std::string FieldTooltip(const TZelvoModbus& Device, const TDecodedField& Field)
{
    // Decodes what Device holds now into a reading, then formats that reading.
    return FieldTooltip(ReadingOf(Device), Field);
}

std::string RegisterTooltip(int32_t Register)
{
    const std::vector<TDecodedField> Fields = FieldsOfRegister(Register);
    if (Fields.empty())
        return "Register " + std::to_string(Register) + " feeds nothing decoded";
    std::string Text = "Register " + std::to_string(Register) + " feeds: ";
    for (size_t i = 0; i < Fields.size(); ++i) {
        const TSpan Span = SpanOf(Fields[i]);
        // Register 2 gives "Register 2 feeds: device status (high byte), flow (low byte)", in
        // DecodedFields order.
        Text += (i ? ", " : "") + FieldName(Fields[i]);
        if (Span.Count > 1)
            Text += " (" + RangeText(Span).substr(std::string("Registers ").size()) + ")";
        else if (Span.Byte >= 0)
            Text += Span.Byte ? " (high byte)" : " (low byte)";
    }
    return Text;
}

}  // namespace zelvo
