#pragma once
// What the store keeps of a good read of the image (one row of the table
// `reading`), and of a minute of them (a row of `minute`), as values.

#include "device/register_map.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zelvo {

struct THostTime;
struct TZelvoReading;

struct TStoredSensor {
    uint8_t Status = 0;
    // None while the status says the sensor has no reading, or for NaN.
    std::optional<double> Value;
    uint8_t Unit = 0;
    uint8_t Gas = 0;
    std::optional<double> Temperature;  // °C
    std::optional<double> MilliVolts;

    bool operator==(const TStoredSensor&) const = default;
};

struct TStoredReading {
    uint8_t Address = 0;
    int64_t HostMs = 0;       // this machine's time, ms since 1970-01-01 UTC
    std::string DeviceTime;   // the device's data-set time as it sends it, empty for none
    int32_t ReadCounter = 0;
    int32_t Flow = 0;
    uint16_t Relays = 0;
    uint8_t Timers = 0;
    std::array<TStoredSensor, SensorCount> Sensors{};

    bool operator==(const TStoredReading&) const = default;
};

// What a trend draws of a stored reading: when, and each sensor's status and
// value (none without a reading).
struct TStoredTrendPoint {
    int64_t HostMs = 0;
    std::array<uint8_t, SensorCount> Status{};
    std::array<std::optional<double>, SensorCount> Values{};
};

// One sensor over a span of time: lowest, highest and the sum and number of
// its readings (for the mean), and its last status, unit and gas.
struct TSensorAggregate {
    std::optional<double> Min;
    std::optional<double> Max;
    double Sum = 0;
    int64_t Count = 0;
    uint8_t Status = 0;
    uint8_t Unit = 0;
    uint8_t Gas = 0;

    std::optional<double> Mean() const;
    // Takes in a later span.
    void Add(const TSensorAggregate& Later);
};

struct TStoredAggregate {
    uint8_t Address = 0;
    int64_t StartMs = 0;  // the span's start, ms since 1970-01-01 UTC
    int64_t Reads = 0;
    std::array<TSensorAggregate, SensorCount> Sensors{};

    void Add(const TStoredAggregate& Later);
};

TStoredReading StoredReadingOf(const TZelvoReading& Reading, int64_t HostMs);

// Milliseconds since 1970-01-01 UTC.
int64_t UnixMsOf(std::chrono::system_clock::time_point Point);
int64_t UnixMsOf(const THostTime& Time);
std::chrono::system_clock::time_point SystemTimeOfUnixMs(int64_t Ms);

inline constexpr int64_t MinuteMs = 60000;

}  // namespace zelvo
