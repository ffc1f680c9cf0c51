// The trend's cost at its cap: a full day at one read per second (86,400
// samples of eight sensors). Decimating one sensor's day to the columns of a
// chart, all eight sensors as the trend panel redraws them, adding a sample
// to a full ring, and the ring's memory (counter "bytes").

#include "recording/trend_decimation.h"
#include "recording/trend_store.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace zelvo;

constexpr int64_t Start = 1'750'000'000'000;

const TTrendStore& FullDay()
{
    static const TTrendStore Store = [] {
        TTrendStore Day;
        for (size_t i = 0; i < Day.Capacity(); ++i) {
            TTrendSample Sample;
            Sample.HostTimeMs = Start + int64_t(i) * 1000;
            Sample.Kind = i % 997 == 0 ? tskFailed : tskReading;
            for (int32_t s = 0; s < SensorCount; ++s) {
                Sample.Values[s] = float(20 + 5 * std::sin(double(i) / (300 + 50 * s)));
                Sample.Status[s] = i % 5000 < 10 ? 0x03 : 0x0F;
            }
            Day.Add(Sample);
        }
        return Day;
    }();
    return Store;
}

void DecimateOneSensorDay(benchmark::State& State)
{
    const TTrendStore& Store = FullDay();
    const auto Columns = static_cast<int32_t>(State.range(0));
    for (auto _ : State)
        benchmark::DoNotOptimize(DecimateTrend(Store, 3, Start, Start + 86'400'000, Columns));
    State.counters["bytes"] = double(Store.MemoryBytes());
    State.SetItemsProcessed(State.iterations() * int64_t(Store.Size()));
}
BENCHMARK(DecimateOneSensorDay)->Arg(200)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

// What a redraw of the whole panel asks of the store: eight charts of 300
// columns each.
void DecimateEightSensorsDay(benchmark::State& State)
{
    const TTrendStore& Store = FullDay();
    for (auto _ : State)
        for (int32_t s = 0; s < SensorCount; ++s)
            benchmark::DoNotOptimize(DecimateTrend(Store, s, Start, Start + 86'400'000, 300));
    State.counters["bytes"] = double(Store.MemoryBytes());
}
BENCHMARK(DecimateEightSensorsDay)->Unit(benchmark::kMicrosecond);

void DecimateFiveMinutes(benchmark::State& State)
{
    const TTrendStore& Store = FullDay();
    const int64_t End = Start + 86'400'000;
    for (auto _ : State)
        benchmark::DoNotOptimize(DecimateTrend(Store, 3, End - 300'000, End, 1000));
}
BENCHMARK(DecimateFiveMinutes)->Unit(benchmark::kMicrosecond);

void AddToFullRing(benchmark::State& State)
{
    TTrendStore Store;
    TTrendSample Sample;
    for (size_t i = 0; i < Store.Capacity(); ++i) {
        Sample.HostTimeMs = Start + int64_t(i);
        Store.Add(Sample);
    }
    int64_t Time = Start + int64_t(Store.Capacity());
    for (auto _ : State) {
        Sample.HostTimeMs = ++Time;
        Store.Add(Sample);
    }
    State.counters["bytes"] = double(Store.MemoryBytes());
}
BENCHMARK(AddToFullRing);

}  // namespace

BENCHMARK_MAIN();
