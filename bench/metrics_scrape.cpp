// What one scrape of /metrics costs for a line of 16 gas monitors, each with
// eight fitted sensors, all live: building the families from the snapshots
// and writing the text (the work the HTTP thread does per scrape), and the
// whole registry with the process's own figures from /proc. The target is
// at most 5 ms of CPU per scrape.

#include "device/register_map.h"
#include "metrics/exposition.h"
#include "metrics/line_families.h"
#include "metrics/metrics_registry.h"
#include "metrics/process_metrics.h"

#include <benchmark/benchmark.h>

namespace {

using namespace zelvo;
using namespace zelvo::metrics;

constexpr int Devices = 16;

TLineSnapshot SixteenLiveDevices(const THostTime& Now)
{
    TLineSnapshot Line;
    Line.Line = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0";
    Line.State = TLineState::Open;
    for (int Address = 1; Address <= Devices; ++Address) {
        auto Device = std::make_shared<TDeviceSnapshot>();
        Device->Address = uint8_t(Address);
        TZelvoReading Reading;
        Reading.Type = mdtV6;
        Reading.DataSetTime = Now.Wall;
        Reading.Relays = 0x155;
        for (int32_t i = 0; i < SensorCount; ++i)
            Reading.Sensors[i] = {0x0F, 20.9f + float(i), 0, 24.5f, 11.5f, uint8_t(1 + i % 8), uint8_t(1 + i)};
        Device->Reading = Reading;
        Device->LastGoodRead = std::chrono::system_clock::now();
        Device->Figures.Freshness.ImageRead(Reading.DataSetTime, 1, Now);
        rezidiz::TTransactionInfo Info;
        Info.Retries = 1;
        Info.Reply = rezidiz::srNormalReply;
        Info.Outcomes = {rezidiz::srNormalReply};
        Device->Figures.Counters.Count(Info, 3);
        Line.Devices.push_back(std::move(Device));
    }
    return Line;
}

void BM_ScrapeSixteenDevices(benchmark::State& State)
{
    const THostTime Now = THostTime::Now();
    const TLineSnapshot Line = SixteenLiveDevices(Now);
    size_t Bytes = 0, Samples = 0;
    for (auto _ : State) {
        TMetricSet Set;
        CollectLine(Line, Now, Set);
        const std::string Text = ExpositionText(Set);
        Bytes = Text.size();
        Samples = 0;
        for (const TMetricFamily& Family : Set.Families())
            Samples += Family.Samples.size();
        benchmark::DoNotOptimize(Text.data());
    }
    State.counters["bytes"] = double(Bytes);
    State.counters["samples"] = double(Samples);
}
BENCHMARK(BM_ScrapeSixteenDevices)->Unit(benchmark::kMillisecond);

class TFixedLine : public TMetricsCollector {
public:
    explicit TFixedLine(TLineSnapshot Line) : FLine(std::move(Line)) {}
    void Collect(TMetricSet& Into) const override { CollectLine(FLine, THostTime::Now(), Into); }

private:
    TLineSnapshot FLine;
};

void BM_RenderRegistryWithProcess(benchmark::State& State)
{
    TMetricsRegistry Registry;
    const TFixedLine Line(SixteenLiveDevices(THostTime::Now()));
    const TProcessMetrics Process;
    TListenerHandle A = Registry.Add(Line), B = Registry.Add(Process);
    for (auto _ : State) {
        const std::string Text = Registry.Render();
        benchmark::DoNotOptimize(Text.data());
    }
}
BENCHMARK(BM_RenderRegistryWithProcess)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
