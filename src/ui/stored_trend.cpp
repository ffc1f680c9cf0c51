/*
 * Turns stored history into trend samples for drawing. Raw points become one sample each;
 * aggregate spans become three samples each, holding the lowest, mean and highest value. Both
 * functions watch the time gap between neighbours, and when it is too long they insert a stopped
 * sample just after the last sample, which breaks the line there.
 */
#include "ui/stored_trend.h"

#include <limits>

namespace zelvo {

namespace {

// Marks a sensor that has no value, so the sample holds NaN rather than a reading of 0.
constexpr float NoValue = std::numeric_limits<float>::quiet_NaN();

// A sample of kind tskStopped at AtMs with every other field left at its default. Callers place it
// 1 ms after the last sample, so it falls between the two samples around a gap.
TTrendSample Pause(int64_t AtMs)
{
    TTrendSample Sample;
    Sample.HostTimeMs = AtMs;
    Sample.Kind = tskStopped;
    return Sample;
}

}  // namespace

std::vector<TTrendSample> TrendSamplesOfStored(const std::vector<TStoredTrendPoint>& Points,
                                               const std::optional<TStoredReading>& Latest, int64_t JoinLimitMs)
{
    // Template for every sample: it carries the gas and unit codes copied from Latest. Without
    // Latest the codes keep their defaults.
    TTrendSample Codes;
    if (Latest)
        for (size_t s = 0; s < SensorCount; ++s) {
            Codes.Gas[s] = Latest->Sensors[s].Gas;
            Codes.Unit[s] = Latest->Sensors[s].Unit;
        }
    std::vector<TTrendSample> Result;
    // Room for the points plus about one pause per 64 points.
    Result.reserve(Points.size() + Points.size() / 64);
    for (const TStoredTrendPoint& Point : Points) {
        // Example: JoinLimitMs 5000, last sample at 10000, point at 16000. The gap of 6000 exceeds
        // 5000, so a pause at 10001 goes in first; a gap of exactly 5000 still joins.
        if (!Result.empty() && Point.HostMs - Result.back().HostTimeMs > JoinLimitMs)
            Result.push_back(Pause(Result.back().HostTimeMs + 1));
        // Copies Codes so the gas and unit codes are already set. The reference is used before the
        // next push_back can move it.
        TTrendSample& Sample = Result.emplace_back(Codes);
        Sample.HostTimeMs = Point.HostMs;
        for (size_t s = 0; s < SensorCount; ++s) {
            Sample.Status[s] = Point.Status[s];
            Sample.Values[s] = Point.Values[s] ? float(*Point.Values[s]) : NoValue;
        }
    }
    return Result;
}

std::vector<TTrendSample> TrendSamplesOfAggregates(const std::vector<TStoredAggregate>& Spans, int64_t EveryMs)
{
    std::vector<TTrendSample> Result;
    Result.reserve(3 * Spans.size());
    int64_t LastStart = 0;
    for (const TStoredAggregate& Span : Spans) {
        // Gaps are measured between span starts. With EveryMs 60000 and starts 0 and 130000,
        // 130000 exceeds 120000, so a pause goes in at 45001.
        if (!Result.empty() && Span.StartMs - LastStart > 2 * EveryMs)
            Result.push_back(Pause(Result.back().HostTimeMs + 1));
        LastStart = Span.StartMs;
        // Lowest, mean and highest at a quarter, half and three quarters of
        // the span.
        for (int Part = 0; Part < 3; ++Part) {
            TTrendSample& Sample = Result.emplace_back();
            // Multiplies before dividing. With EveryMs 60000 and start 0, the three samples fall
            // at 15000, 30000 and 45000.
            Sample.HostTimeMs = Span.StartMs + EveryMs * (Part + 1) / 4;
            for (size_t s = 0; s < SensorCount; ++s) {
                const TSensorAggregate& Sensor = Span.Sensors[s];
                // A missing minimum, mean or maximum becomes NaN below.
                const std::optional<double> Value = Part == 0 ? Sensor.Min : Part == 1 ? Sensor.Mean() : Sensor.Max;
                Sample.Values[s] = Value ? float(*Value) : NoValue;
                Sample.Status[s] = Sensor.Status;
                Sample.Gas[s] = Sensor.Gas;
                Sample.Unit[s] = Sensor.Unit;
            }
        }
    }
    return Result;
}

}  // namespace zelvo
