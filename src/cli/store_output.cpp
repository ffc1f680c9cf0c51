/*
 * Turns stored readings, aggregates, journal events and maintenance items into CSV rows and
 * ordered JSON objects. Each kind has a header function and a fields function whose columns must
 * line up: seven fixed columns plus six per sensor for readings, three plus seven per sensor for
 * aggregates. Host times go through StoreTimeText into local ISO text, and a missing optional
 * number becomes an empty cell in CSV or null in JSON.
 */
#include "cli/store_output.h"

#include "common/csv_format.h"
#include "common/time_formats.h"
#include "device/register_map.h"
#include "device/sensor_state.h"
#include "device/zelvo_reading.h"
#include "store/journal_csv.h"

#include <charconv>
#include <cstdlib>

namespace zelvo::cli {

namespace {

// The values were floats on the device: their shortest text, not the
// double's seventeen digits.
TOrderedJson Number(const std::optional<double>& Value)
{
    if (!Value)
        return nullptr;
    char Text[32];
    // to_chars on a float writes the shortest text that reads back to the same float; one byte is
    // kept free for the terminator.
    const auto Result = std::to_chars(Text, Text + sizeof Text - 1, float(*Value));
    *Result.ptr = '\0';
    // Read back as a double so JSON prints it short: a value stored as 0.1f becomes "0.1" rather
    // than 0.100000001490116.
    return std::strtod(Text, nullptr);
}

std::string CsvValue(const std::optional<double>& Value)
{
    // A missing value is an empty cell, not zero.
    return Value ? CsvNumber(float(*Value)) : std::string();
}

std::string Bits(uint32_t Value, int Count)
{
    std::string Text;
    // Highest bit first, to match the "8..0" and "7..0" headers: Value 5 with Count 4 gives
    // "0101".
    for (int Bit = Count - 1; Bit >= 0; --Bit)
        Text += ((Value >> Bit) & 1) ? '1' : '0';
    return Text;
}

TOrderedJson BitArray(uint32_t Value, int Count)
{
    TOrderedJson Array = TOrderedJson::array();
    // Lowest bit first, the reverse of Bits: index 0 is bit 0, so 5 with Count 4 gives
    // [true,false,true,false].
    for (int Bit = 0; Bit < Count; ++Bit)
        Array.push_back(((Value >> Bit) & 1) != 0);
    return Array;
}

template <typename T>
TOrderedJson Optional(const std::optional<T>& Value)
{
    return Value ? TOrderedJson(*Value) : TOrderedJson(nullptr);
}

std::string SensorName(int Sensor)
{
    // The trailing space joins it to a field name, as in "Sensor 1 status".
    return "Sensor " + std::to_string(Sensor) + " ";
}

}  // namespace

std::string StoreTimeText(int64_t UnixMs)
{
    return IsoLocalTime(SystemTimeOfUnixMs(UnixMs));
}

std::vector<std::string> ReadingCsvHeader()
{
    std::vector<std::string> Header{"Host time", "Address", "Device time", "Read counter", "Flow", "Relays 8..0",
                                    "Timers 7..0"};
    // SensorCount times six fields, in the order ReadingCsvFields appends them.
    for (int Sensor = 1; Sensor <= SensorCount; ++Sensor)
        for (const char* Field : {"status", "value", "unit", "gas", "temperature [\u00b0C]", "mV"})
            Header.push_back(SensorName(Sensor) + Field);
    return Header;
}

std::vector<std::string> ReadingCsvFields(const TStoredReading& Reading)
{
    std::vector<std::string> Fields{StoreTimeText(Reading.HostMs),      std::to_string(Reading.Address),
                                    Reading.DeviceTime,                 std::to_string(Reading.ReadCounter),
                                    std::to_string(Reading.Flow),       Bits(Reading.Relays, RelayCount),
                                    Bits(Reading.Timers, TimerCount)};
    // Columns match the header only when Sensors holds SensorCount entries.
    for (const TStoredSensor& Sensor : Reading.Sensors) {
        Fields.push_back(std::string(SensorStateText(Sensor.Status)));
        Fields.push_back(CsvValue(Sensor.Value));
        Fields.push_back(UnitNameOf(Sensor.Unit));
        Fields.push_back(GasNameOf(Sensor.Gas));
        Fields.push_back(CsvValue(Sensor.Temperature));
        Fields.push_back(CsvValue(Sensor.MilliVolts));
    }
    return Fields;
}

TOrderedJson ReadingJson(const TStoredReading& Reading)
{
    TOrderedJson Sensors = TOrderedJson::array();
    for (const TStoredSensor& Sensor : Reading.Sensors)
        Sensors.push_back({{"status", std::string(SensorStateText(Sensor.Status))},
                           {"value", Number(Sensor.Value)},
                           {"unit", UnitNameOf(Sensor.Unit)},
                           {"gas", GasNameOf(Sensor.Gas)},
                           {"temperature", Number(Sensor.Temperature)},
                           {"mV", Number(Sensor.MilliVolts)}});
    return {{"hostTime", StoreTimeText(Reading.HostMs)},
            {"address", Reading.Address},
            {"deviceTime", Reading.DeviceTime.empty() ? TOrderedJson(nullptr) : TOrderedJson(Reading.DeviceTime)},
            {"readCounter", Reading.ReadCounter},
            {"flow", Reading.Flow},
            {"relays", BitArray(Reading.Relays, RelayCount)},
            {"timers", BitArray(Reading.Timers, TimerCount)},
            {"sensors", Sensors}};
}

std::vector<std::string> AggregateCsvHeader()
{
    std::vector<std::string> Header{"Start", "Address", "Reads"};
    for (int Sensor = 1; Sensor <= SensorCount; ++Sensor)
        for (const char* Field : {"status", "unit", "gas", "min", "max", "mean", "readings"})
            Header.push_back(SensorName(Sensor) + Field);
    return Header;
}

std::vector<std::string> AggregateCsvFields(const TStoredAggregate& Aggregate)
{
    std::vector<std::string> Fields{StoreTimeText(Aggregate.StartMs), std::to_string(Aggregate.Address),
                                    std::to_string(Aggregate.Reads)};
    for (const TSensorAggregate& Sensor : Aggregate.Sensors) {
        Fields.push_back(std::string(SensorStateText(Sensor.Status)));
        Fields.push_back(UnitNameOf(Sensor.Unit));
        Fields.push_back(GasNameOf(Sensor.Gas));
        Fields.push_back(CsvValue(Sensor.Min));
        Fields.push_back(CsvValue(Sensor.Max));
        // Mean() is optional, like Min and Max, so a sensor with no readings gives empty cells.
        Fields.push_back(CsvValue(Sensor.Mean()));
        Fields.push_back(std::to_string(Sensor.Count));
    }
    return Fields;
}

TOrderedJson AggregateJson(const TStoredAggregate& Aggregate)
{
    TOrderedJson Sensors = TOrderedJson::array();
    for (const TSensorAggregate& Sensor : Aggregate.Sensors)
        Sensors.push_back({{"status", std::string(SensorStateText(Sensor.Status))},
                           {"unit", UnitNameOf(Sensor.Unit)},
                           {"gas", GasNameOf(Sensor.Gas)},
                           {"min", Number(Sensor.Min)},
                           {"max", Number(Sensor.Max)},
                           {"mean", Number(Sensor.Mean())},
                           {"readings", Sensor.Count}});
    return {{"start", StoreTimeText(Aggregate.StartMs)},
            {"address", Aggregate.Address},
            {"reads", Aggregate.Reads},
            {"sensors", Sensors}};
}

std::vector<std::string> JournalCsvHeader()
{
    // Forwards to the store's own CSV layout, so the CLI and the store keep one column order.
    return zelvo::JournalCsvHeader();
}

std::vector<std::string> JournalCsvFields(const TJournalEvent& Event)
{
    return zelvo::JournalCsvFields(Event);
}

TOrderedJson JournalJson(const TJournalEvent& Event)
{
    return {{"id", Event.Id},
            {"time", StoreTimeText(Event.TimeMs)},
            {"address", Optional(Event.Address)},
            {"sensor", Optional(Event.Sensor)},
            {"relay", Optional(Event.Relay)},
            {"kind", JournalKindName(Event.Kind)},
            {"state", Event.State},
            {"detail", Event.Detail},
            {"person", Event.Person}};
}

std::vector<std::string> MaintenanceCsvHeader()
{
    return {"Address", "Sensor", "Kind", "Interval [days]", "Last passed", "Due", "State"};
}

std::vector<std::string> MaintenanceCsvFields(const TSensorMaintenance& Item)
{
    return {std::to_string(Item.Address),
            std::to_string(Item.Sensor),
            JournalKindName(Item.Kind),
            CsvNumber(float(Item.IntervalDays)),
            Item.LastPassedMs ? StoreTimeText(*Item.LastPassedMs) : std::string(),
            Item.Due.DueMs ? StoreTimeText(*Item.Due.DueMs) : std::string(),
            MaintenanceStateName(Item.Due.State)};
}

TOrderedJson MaintenanceJson(const TSensorMaintenance& Item)
{
    return {{"address", Item.Address},
            {"sensor", Item.Sensor},
            {"kind", JournalKindName(Item.Kind)},
            {"intervalDays", Item.IntervalDays},
            {"lastPassed", Item.LastPassedMs ? TOrderedJson(StoreTimeText(*Item.LastPassedMs)) : TOrderedJson(nullptr)},
            {"due", Item.Due.DueMs ? TOrderedJson(StoreTimeText(*Item.Due.DueMs)) : TOrderedJson(nullptr)},
            {"state", MaintenanceStateName(Item.Due.State)}};
}

}  // namespace zelvo::cli
