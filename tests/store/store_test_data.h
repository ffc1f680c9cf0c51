#pragma once
// Readings and events made up for the store's tests.

#include "store/journal_event.h"
#include "store/stored_reading.h"

#include <chrono>
#include <cmath>
#include <string>

namespace zelvo {

// A whole hour a day ago: well within the retention of raw readings, and the
// start of a span of any whole number of minutes up to an hour.
inline const int64_t TestEpochMs = (UnixMsOf(std::chrono::system_clock::now()) - 86400000) / 3600000 * 3600000;

// A reading of Address at HostMs: sensor 1 measures Value, sensor 2 is in an
// error (no value), the others measure their number.
inline TStoredReading TestReading(uint8_t Address, int64_t HostMs, double Value, int32_t Counter = 1)
{
    TStoredReading Reading;
    Reading.Address = Address;
    Reading.HostMs = HostMs;
    Reading.DeviceTime = "2026-01-01T01:00:00";
    Reading.ReadCounter = Counter;
    Reading.Flow = 120;
    Reading.Relays = 0b101;
    Reading.Timers = 0b10;
    for (size_t i = 0; i < Reading.Sensors.size(); ++i) {
        TStoredSensor& Sensor = Reading.Sensors[i];
        Sensor.Status = 0x0F;
        Sensor.Value = double(i + 1);
        Sensor.Unit = 1;
        Sensor.Gas = 2;
        Sensor.Temperature = 21.5;
        Sensor.MilliVolts = 11.25;
    }
    Reading.Sensors[0].Value = Value;
    Reading.Sensors[1].Status = 0x48;
    Reading.Sensors[1].Value.reset();
    Reading.Sensors[1].Temperature.reset();  // the device sent NaN
    return Reading;
}

inline TJournalEvent TestEvent(int64_t TimeMs, TJournalKind Kind, std::optional<uint8_t> Address,
                               std::optional<uint8_t> Sensor, std::string State, std::string Detail = {})
{
    TJournalEvent Event;
    Event.TimeMs = TimeMs;
    Event.Kind = Kind;
    Event.Address = Address;
    Event.Sensor = Sensor;
    Event.State = std::move(State);
    Event.Detail = std::move(Detail);
    return Event;
}

}  // namespace zelvo
