// A redraw of the trend at its cap, on the offscreen platform: a full day at
// one read per second (86,400 samples per sensor), a chart of 1000 x 300
// decimating its window and painting into an image; and the whole panel of
// eight charts. A frame at 60 Hz lasts 16.7 ms.

#include "recording/trend_store.h"
#include "ui/trend_chart.h"
#include "ui/trend_panel.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace zelvo;

constexpr int64_t Start = 1'750'000'000'000;
constexpr int64_t End = Start + 86'400'000;

TTrendStore& FullDay()
{
    static TTrendStore Store = [] {
        TTrendStore Day;
        for (size_t i = 0; i < Day.Capacity(); ++i) {
            TTrendSample Sample;
            Sample.HostTimeMs = Start + int64_t(i) * 1000;
            Sample.Kind = i % 997 == 0 ? tskFailed : tskReading;
            for (int32_t s = 0; s < SensorCount; ++s) {
                Sample.Values[s] = float(20 + 5 * std::sin(double(i) / (300 + 50 * s)) + 0.3 * std::sin(double(i)));
                Sample.Status[s] = i % 5000 < 10 ? 0x03 : 0x0F;
                Sample.Gas[s] = 1;
                Sample.Unit[s] = 3;
            }
            Day.Add(Sample);
        }
        return Day;
    }();
    return Store;
}

// One 1000 × 300 chart showing the whole day; the window is set before the
// chart is made on it.
struct TDaySpan {
    TTrendWindow Window;
    TDaySpan() { Window.SetSpan(TTrendWindow::OneDayMs, End); }
};
struct TDayChart : TDaySpan {
    TTrendChart Chart;
    TDayChart() : Chart(FullDay(), Window, [] { return End; }) { Chart.resize(1000, 300); }
};

void RedrawOneChartDay(benchmark::State& State)
{
    TDayChart Day;
    TTrendChart& Chart = Day.Chart;
    QImage Image(Chart.size(), QImage::Format_ARGB32_Premultiplied);
    Chart.Redraw();
    for (auto _ : State) {
        Chart.Redraw();
        QPainter Painter(&Image);
        Chart.render(&Painter);
    }
    State.counters["bytes"] = double(FullDay().MemoryBytes());
}
BENCHMARK(RedrawOneChartDay)->Unit(benchmark::kMillisecond);

// The parts of it: decimating and setting the axes, and painting alone.
void DecimateOneChartDay(benchmark::State& State)
{
    TDayChart Day;
    TTrendChart& Chart = Day.Chart;
    for (auto _ : State)
        Chart.Redraw();
}
BENCHMARK(DecimateOneChartDay)->Unit(benchmark::kMillisecond);

void PaintOneChartDay(benchmark::State& State)
{
    TDayChart Day;
    TTrendChart& Chart = Day.Chart;
    QImage Image(Chart.size(), QImage::Format_ARGB32_Premultiplied);
    Chart.Redraw();
    for (auto _ : State) {
        QPainter Painter(&Image);
        Chart.render(&Painter);
    }
}
BENCHMARK(PaintOneChartDay)->Unit(benchmark::kMillisecond);

void RedrawPanelDay(benchmark::State& State)
{
    TTrendPanel Panel(FullDay());
    Panel.SetClock([] { return End; });
    Panel.Window().SetSpan(TTrendWindow::OneDayMs, End);
    Panel.resize(1600, 700);
    QImage Image(Panel.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : State) {
        Panel.Window().SetSpan(TTrendWindow::OneDayMs, End);  // a changed window: every chart decimates again
        Panel.Refresh();
        QPainter Painter(&Image);
        Panel.render(&Painter);
    }
}
BENCHMARK(RedrawPanelDay)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
