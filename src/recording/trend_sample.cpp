/*
 * Turns a device reading, or an event such as a failed read, into a TTrendSample stamped with host
 * wall-clock milliseconds. A reading fills all sensors' values, statuses and gas and unit codes. A
 * marker sets only time and kind and keeps the zero defaults everywhere else.
 */
#include "recording/trend_sample.h"

#include "device/zelvo_reading.h"

#include <limits>

namespace zelvo {

int64_t HostTimeMsOf(std::chrono::system_clock::time_point Point)
{
    // duration_cast truncates, so sub-millisecond parts are dropped.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Point.time_since_epoch()).count();
}

TTrendSample TrendReadingOf(const TZelvoReading& Reading, std::chrono::system_clock::time_point HostTime)
{
    TTrendSample Sample;
    Sample.HostTimeMs = HostTimeMsOf(HostTime);
    Sample.DeviceTime = Reading.DataSetTime;
    Sample.Kind = tskReading;
    for (int32_t i = 0; i < SensorCount; ++i) {
        const TZelvoSensorReading& Sensor = Reading.Sensors[i];
        // No measurement is a gap in the sensor's line, not a 0.
        Sample.Values[i] = Sensor.HasReading() ? Sensor.Value : std::numeric_limits<float>::quiet_NaN();
        Sample.Status[i] = Sensor.Status;
        Sample.Gas[i] = Sensor.Gas;
        Sample.Unit[i] = Sensor.Unit;
    }
    return Sample;
}

TTrendSample TrendMarker(TTrendSampleKind Kind, std::chrono::system_clock::time_point HostTime)
{
    TTrendSample Sample;
    Sample.HostTimeMs = HostTimeMsOf(HostTime);
    Sample.Kind = Kind;
    // Gas and unit codes stay zero here; the store takes them only from readings and stale
    // samples.
    return Sample;
}

}  // namespace zelvo
