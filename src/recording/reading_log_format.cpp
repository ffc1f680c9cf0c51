#include "recording/reading_log_format.h"

#include "common/csv_format.h"
#include "common/time_formats.h"
#include "common/trimmed.h"
#include "device/zelvo_texts.h"
#include "device/zelvo_reading.h"

#include <array>
#include <string_view>
#include <vector>

namespace zelvo {

namespace {

using TSensorColumns = std::array<std::string_view, 6>;

constexpr TSensorColumns SensorColumns{"status", "value", "unit", "gas", "temperature [°C]", "mV"};
// The same columns before the temperature named its unit; such logs are
// continued as they are.
constexpr TSensorColumns EarlierSensorColumns{"status", "value", "unit", "gas", "temperature", "mV"};

std::string Header(const TSensorColumns& Columns, bool WithAddress)
{
    std::vector<std::string> Fields{"Host time", "Device time", "Read counter"};
    if (WithAddress)
        Fields.insert(Fields.begin() + 1, "Address");
    for (int32_t s = 0; s < SensorCount; ++s)
        for (const std::string_view Column : Columns)
            Fields.push_back("Sensor " + std::to_string(s + 1) + " " + std::string(Column));
    return CsvLine(Fields);
}

// The device's unit as the log writes it: degrees as the temperatures
// elsewhere say them.
std::string LogUnit(const TZelvoSensorReading& Sensor)
{
    return PeopleUnit(Sensor.UnitText());
}

}  // namespace

std::string ReadingLogHeader(bool WithAddress)
{
    return Header(SensorColumns, WithAddress);
}

std::vector<std::string> EarlierReadingLogHeaders(bool WithAddress)
{
    return {Header(EarlierSensorColumns, WithAddress)};
}

std::string ReadingLogLine(const TZelvoReading& Reading, std::chrono::system_clock::time_point HostTime,
                           bool WithAddress)
{
    std::vector<std::string> Fields{IsoLocalTime(HostTime), IsoDeviceTime(Reading.DataSetTime),
                                    std::to_string(Reading.ReadCounter)};
    if (WithAddress)
        Fields.insert(Fields.begin() + 1, std::to_string(Reading.Address));
    for (const TZelvoSensorReading& Sensor : Reading.Sensors) {
        Fields.push_back(Sensor.StatusText());
        // A sensor in an error state has no value: an empty cell, never a 0.
        Fields.push_back(Sensor.HasReading() ? CsvNumber(Sensor.Value) : std::string());
        Fields.push_back(LogUnit(Sensor));
        Fields.push_back(Trimmed(Sensor.GasText()));
        Fields.push_back(CsvNumber(Sensor.Temperature));
        Fields.push_back(CsvNumber(Sensor.MilliVolts));
    }
    return CsvLine(Fields);
}

}  // namespace zelvo
