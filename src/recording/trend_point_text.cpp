/*
 * Builds the texts a trend chart shows for one sensor: its gas and unit names from the store's
 * latest codes, its latest state, the axis label and a multi-line tooltip for one sample. Each
 * function checks Sensor, and where used the code's range in the name table, returning an empty
 * string rather than indexing out of range. TrendAxisLabel builds on the gas and unit names, and
 * TrendPointText appends the unit to a value.
 */
#include "recording/trend_point_text.h"

#include "common/number_format.h"
#include "common/time_formats.h"
#include "common/trimmed.h"
#include "device/sensor_state.h"
#include "device/zelvo_texts.h"

#include <chrono>
#include <string_view>

namespace zelvo {

namespace {

constexpr std::string_view HostTimeLabel = "Host time: ";
constexpr std::string_view DeviceTimeLabel = "Device data set: ";
constexpr std::string_view ValueLabel = "Value: ";
constexpr std::string_view StatusLabel = "Status: ";
constexpr std::string_view NoDeviceTimeText = "none sent";
constexpr std::string_view FailedText = "Read failed: no reading";
constexpr std::string_view StaleText = "Device data stale: not drawn";
constexpr std::string_view StoppedText = "Polling stopped";
constexpr std::string_view SensorLabel = "Sensor ";

std::string DeviceTimeText(TDateTime Value)
{
    // A device time of 0 means the device sent none.
    return Value == 0 ? std::string(NoDeviceTimeText) : DeviceDateTimeText(Value);
}

}  // namespace

std::string TrendGasName(const TTrendStore& Store, int32_t Sensor)
{
    // A gas code beyond the name table counts as unknown, like a bad sensor number.
    if (Sensor < 0 || Sensor >= SensorCount || Store.Gas()[Sensor] >= GasNames.size())
        return {};
    return Trimmed(GasNames[Store.Gas()[Sensor]]);
}

std::string TrendUnitName(const TTrendStore& Store, int32_t Sensor)
{
    if (Sensor < 0 || Sensor >= SensorCount || Store.Unit()[Sensor] >= UnitNames.size())
        return {};
    return PeopleUnit(UnitNames[Store.Unit()[Sensor]]);
}

std::string TrendLatestStateText(const TTrendStore& Store, int32_t Sensor)
{
    if (Sensor < 0 || Sensor >= SensorCount)
        return {};
    // Walks from the newest sample back. Failed and stopped markers carry no status, so they are
    // skipped, while stale samples count. The Index-- > 0 form visits Size()-1 down to 0 without
    // wrapping.
    for (size_t Index = Store.Size(); Index-- > 0;)
        if (Store.Kind(Index) == tskReading || Store.Kind(Index) == tskStale)
            return std::string(SensorStateText(Store.Status(Index, Sensor)));
    return {};
}

std::string TrendAxisLabel(const TTrendStore& Store, int32_t Sensor)
{
    const std::string Gas = TrendGasName(Store, Sensor);
    const std::string Unit = TrendUnitName(Store, Sensor);
    // Example: sensor index 2 with no known gas or unit gives "Sensor 3"; gas "O2" with no unit
    // gives just "O2".
    if (Gas.empty() && Unit.empty())
        return std::string(SensorLabel) + std::to_string(Sensor + 1);
    if (Unit.empty())
        return Gas;
    // A unit with no known gas still names the sensor by number, as "Sensor 3 [unit]".
    return (Gas.empty() ? std::string(SensorLabel) + std::to_string(Sensor + 1) : Gas) + " [" + Unit + "]";
}

std::string TrendPointText(const TTrendStore& Store, size_t Index, int32_t Sensor)
{
    if (Index >= Store.Size() || Sensor < 0 || Sensor >= SensorCount)
        return {};
    // The stored milliseconds since 1970 become a system_clock time point for the local-time text.
    std::string Text = std::string(HostTimeLabel) + LocalDateTimeText(std::chrono::system_clock::time_point(std::chrono::milliseconds(Store.HostTimeMs(Index)))) + "\n";
    // Failed and stopped markers hold no device time or value, so their tooltip ends after the
    // host time line.
    switch (Store.Kind(Index)) {
    case tskFailed: return Text + std::string(FailedText);
    case tskStopped: return Text + std::string(StoppedText);
    case tskStale:
    case tskReading: break;
    }
    Text += std::string(DeviceTimeLabel) + DeviceTimeText(Store.DeviceTime(Index)) + "\n";
    // A sensor without a measurement shows NoReadingText instead of the stored NaN.
    if (SensorHasReading(Store.Status(Index, Sensor))) {
        Text += std::string(ValueLabel) + FormatNumber(Store.Value(Index, Sensor));
        const std::string Unit = TrendUnitName(Store, Sensor);
        if (!Unit.empty())
            Text += " " + Unit;
    } else {
        Text += std::string(ValueLabel) + std::string(NoReadingText);
    }
    Text += "\n" + std::string(StatusLabel) + std::string(SensorStateText(Store.Status(Index, Sensor)));
    // A stale sample still shows its value and status, followed by a note that it is not drawn.
    if (Store.Kind(Index) == tskStale)
        Text += "\n" + std::string(StaleText);
    return Text;
}

}  // namespace zelvo
