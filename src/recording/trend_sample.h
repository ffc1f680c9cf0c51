#pragma once
// One entry of the trend: what a read of the whole register image gave, or a
// marker that a read failed or brought stale data. Readings are drawn, markers
// break the line.

#include "common/date_time.h"
#include "device/register_map.h"

#include <array>
#include <chrono>
#include <cstdint>

namespace zelvo {

struct TZelvoReading;

enum TTrendSampleKind : uint8_t {
    tskReading,  // a successful read with fresh data
    tskFailed,   // the read got no normal reply
    tskStale,    // the read succeeded but the device's data had not changed for too long
    tskStopped,  // polling stopped (link closed, paused): nothing is known until the next read
};

struct TTrendSample {
    int64_t HostTimeMs = 0;    // host wall-clock time, milliseconds since 1970 (UTC)
    TDateTime DeviceTime = 0;  // the device's data-set time; 0 when it sent none
    TTrendSampleKind Kind = tskReading;
    std::array<float, SensorCount> Values{};
    std::array<uint8_t, SensorCount> Status{};  // the sensors' status flags
    // Gas and unit codes: the store keeps only the latest reading's, for the
    // axes' labels.
    std::array<uint8_t, SensorCount> Gas{};
    std::array<uint8_t, SensorCount> Unit{};
};

int64_t HostTimeMsOf(std::chrono::system_clock::time_point Point);

// A reading, taken at HostTime.
TTrendSample TrendReadingOf(const TZelvoReading& Reading, std::chrono::system_clock::time_point HostTime);
// A marker without readings.
TTrendSample TrendMarker(TTrendSampleKind Kind, std::chrono::system_clock::time_point HostTime);

}  // namespace zelvo
