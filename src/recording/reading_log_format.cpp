#include "recording/reading_log_format.h"

#include "common/csv_format.h"
#include "common/time_formats.h"
#include "common/trimmed.h"
#include "device/zelvo_modbus.h"

#include <string_view>
#include <vector>

namespace zelvo {

namespace {

constexpr std::string_view SensorColumns[] = {"status", "value", "unit", "gas", "temperature", "mV"};

}  // namespace

std::string ReadingLogHeader()
{
    std::vector<std::string> Fields{"Host time", "Device time", "Read counter"};
    for (int32_t s = 0; s < SensorCount; ++s)
        for (const std::string_view Column : SensorColumns)
            Fields.push_back("Sensor " + std::to_string(s + 1) + " " + std::string(Column));
    return CsvLine(Fields);
}

std::string ReadingLogLine(const TZelvoModbus& Device, std::chrono::system_clock::time_point HostTime)
{
    std::vector<std::string> Fields{IsoLocalTime(HostTime), IsoDeviceTime(Device.dtLastDataRead),
                                    std::to_string(Device.iSensorReadCounter)};
    for (int32_t s = 0; s < SensorCount; ++s) {
        Fields.push_back(Device.GetSensorStr(s));
        Fields.push_back(CsvNumber(Device.GetValue(s)));
        Fields.push_back(Trimmed(Device.GetMasseinheitStr(s)));
        Fields.push_back(Trimmed(Device.GetGasnameStr(s)));
        Fields.push_back(CsvNumber(Device.GetTemperatur(s)));
        Fields.push_back(CsvNumber(Device.GetmV(s)));
    }
    return CsvLine(Fields);
}

}  // namespace zelvo
