/*
 * Turns a device reading into the value the store keeps, merges per-minute aggregates span by
 * span, and converts between system clock points and milliseconds since 1970. StoredReadingOf
 * copies the reading field by field, and its sensor values become none where there is no reading
 * or where the value is NaN.
 */
#include "store/stored_reading.h"

#include "common/host_time.h"
#include "common/time_formats.h"
#include "device/zelvo_reading.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

// Only NaN becomes none; every other float, infinities included, is widened to double unchanged.
std::optional<double> Finite(float Value)
{
    if (std::isnan(Value))
        return std::nullopt;
    return double(Value);
}

}  // namespace

// None when nothing was counted, so a span without readings never divides by zero.
std::optional<double> TSensorAggregate::Mean() const
{
    if (Count == 0)
        return std::nullopt;
    return Sum / double(Count);
}

// A side without a min or max takes the other's, e.g. Min none with Later 5 gives 5, Min 3 with
// Later 1 gives 1. Sum and Count add, but Status, Unit and Gas are overwritten by Later's, so
// spans must be added in time order.
void TSensorAggregate::Add(const TSensorAggregate& Later)
{
    if (Later.Min)
        Min = Min ? std::min(*Min, *Later.Min) : *Later.Min;
    if (Later.Max)
        Max = Max ? std::max(*Max, *Later.Max) : *Later.Max;
    Sum += Later.Sum;
    Count += Later.Count;
    Status = Later.Status;
    Unit = Later.Unit;
    Gas = Later.Gas;
}

// Sensors are merged index by index; Address and StartMs stay this aggregate's own.
void TStoredAggregate::Add(const TStoredAggregate& Later)
{
    Reads += Later.Reads;
    for (size_t i = 0; i < Sensors.size(); ++i)
        Sensors[i].Add(Later.Sensors[i]);
}

TStoredReading StoredReadingOf(const TZelvoReading& Reading, int64_t HostMs)
{
    TStoredReading Stored;
    Stored.Address = Reading.Address;
    Stored.HostMs = HostMs;
    Stored.DeviceTime = IsoDeviceTime(Reading.DataSetTime);
    Stored.ReadCounter = Reading.ReadCounter;
    Stored.Flow = Reading.Flow;
    Stored.Relays = Reading.Relays;
    Stored.Timers = Reading.Timers;
    for (size_t i = 0; i < Stored.Sensors.size(); ++i) {
        const TZelvoSensorReading& Sensor = Reading.Sensors[i];
        TStoredSensor& Out = Stored.Sensors[i];
        Out.Status = Sensor.Status;
        // Temperature and millivolts below are filled whatever the status; only the value waits on
        // HasReading.
        if (Sensor.HasReading())
            Out.Value = Finite(Sensor.Value);
        Out.Unit = Sensor.Unit;
        Out.Gas = Sensor.Gas;
        Out.Temperature = Finite(Sensor.Temperature);
        Out.MilliVolts = Finite(Sensor.MilliVolts);
    }
    return Stored;
}

int64_t UnixMsOf(std::chrono::system_clock::time_point Point)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Point.time_since_epoch()).count();
}

int64_t UnixMsOf(const THostTime& Time)
{
    return UnixMsOf(DateTimeToSystemClock(Time.Wall));
}

// The inverse of UnixMsOf for whole milliseconds.
std::chrono::system_clock::time_point SystemTimeOfUnixMs(int64_t Ms)
{
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(Ms));
}

}  // namespace zelvo
