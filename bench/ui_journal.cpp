// What the journal costs the viewer's main thread on a store of a year with
// 10^6 events of 8 addresses: the look at the file every 2 s (the newest id
// and what is due, 16 sensors with intervals), and the panel's reading of the
// list for the filters a user sets (the newest 10,000 of everything, one
// sensor, the bump tests and calibrations, a text search over the whole
// year), and the look that finds one new event while that search is shown
// (the new rows alone are read and merged in, on the window's thread). A
// list is read on the panel's own thread: for it the time until it is shown
// and the longest the window's thread was held are printed. Each runs 7
// times.
//
//   build/bench/bench_ui_journal [FILE]   (kept when given, and reused)

#include "store/store.h"
#include "store/store_writer.h"
#include "support/temp_dir.h"
#include "ui/journal_model.h"
#include "ui/journal_panel.h"
#include "ui/journal_source.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <vector>

namespace {

using namespace zelvo;
using TClock = std::chrono::steady_clock;
constexpr int64_t DayMs = 86400000;
constexpr int64_t YearStart = 1735689600000;  // 2025-01-01

void Make(const std::string& Path)
{
    TStoreWriterOptions Options;
    Options.BatchLimit = 5000;
    Options.QueueCapacity = 2000000;
    TStoreWriter Writer(Path, Options);
    std::mt19937 Random(7);
    for (int i = 0; i < 1000000; ++i) {
        TJournalEvent Event;
        Event.TimeMs = YearStart + int64_t(i) * (365 * DayMs / 1000000);
        Event.Address = uint8_t(1 + Random() % 8);
        const uint32_t What = Random() % 100;
        if (What == 0) {
            Event.Kind = Random() % 2 ? TJournalKind::BumpTest : TJournalKind::Calibration;
            Event.Sensor = uint8_t(1 + Random() % 8);
            Event.State = Random() % 10 ? "passed" : "failed";
            Event.Detail = "50 ppm CO, alarm after 28 s";
            Event.Person = "A. Smith";
        } else if (What < 50) {
            Event.Kind = TJournalKind::Sensor;
            Event.Sensor = uint8_t(1 + Random() % 8);
            Event.State = Random() % 2 ? "OK" : "Thermocouple break";
            Event.Detail = "was Warmup";
        } else {
            Event.Kind = TJournalKind::Relay;
            Event.Relay = uint8_t(Random() % 9);
            Event.State = Random() % 2 ? "on" : "off";
        }
        Writer.Add(Event);
    }
    Writer.Flush(std::chrono::minutes(30));
}

double Ms(TClock::duration Span)
{
    return std::chrono::duration<double, std::milli>(Span).count();
}

// A list read on the panel's thread: how long until it is shown, and the
// longest the window's thread was held meanwhile (asking, then showing it).
void MeasureList(const char* What, TJournalPanel& Panel)
{
    std::vector<double> Times;
    std::vector<double> Held;
    for (int i = 0; i < 7; ++i) {
        const auto Start = TClock::now();
        Panel.Reload();
        double Longest = Ms(TClock::now() - Start);
        while (Panel.Reading()) {
            const auto Turn = TClock::now();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            Longest = std::max(Longest, Ms(TClock::now() - Turn));
        }
        Times.push_back(Ms(TClock::now() - Start));
        Held.push_back(Longest);
    }
    std::sort(Times.begin(), Times.end());
    std::sort(Held.begin(), Held.end());
    std::printf("%-44s shown after %7.2f ms median %7.2f ms longest; window held %5.2f ms longest  (%d rows)\n", What,
                Times[3], Times.back(), Held.back(), Panel.Model().rowCount());
}

void Measure(const char* What, const std::function<void()>& Run, const std::function<size_t()>& Rows)
{
    std::vector<double> Times;
    for (int i = 0; i < 7; ++i) {
        const auto Start = TClock::now();
        Run();
        Times.push_back(Ms(TClock::now() - Start));
    }
    std::sort(Times.begin(), Times.end());
    std::printf("%-52s %8.2f ms median %8.2f ms longest  (%zu rows)\n", What, Times[3], Times.back(), Rows());
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    TTempDir Dir;
    const std::string Path = argc > 1 ? argv[1] : Dir.File("journal.db");
    if (!std::filesystem::exists(Path)) {
        std::printf("making %s: a year's journal of 10^6 events ...\n", Path.c_str());
        Make(Path);
        TStore Store(Path);
        for (uint8_t Address = 1; Address <= 2; ++Address)
            for (uint8_t Sensor = 1; Sensor <= 8; ++Sensor)
                Store.SetInterval(Address, Sensor, Sensor % 2 ? TJournalKind::BumpTest : TJournalKind::Calibration,
                                  30.0);
    }
    // The year's end, as the clock of what is due.
    int64_t Now = YearStart + 365 * DayMs;
    TJournalSource Source(Path);
    Source.SetClock([Now] { return Now; });
    TJournalPanel Panel(Source);
    Panel.show();
    const auto Listed = [&] { return size_t(Panel.Model().rowCount()); };

    Measure("look at the file (newest id, what is due)", [&] { Source.Look(); },
            [&] { return Source.Maintenance().size(); });
    MeasureList("list: everything (the newest 10,000)", Panel);
    Panel.AddressFilter().setValue(3);
    Panel.SensorFilter().setCurrentIndex(2);
    MeasureList("list: address 3, sensor 2", Panel);
    Panel.AddressFilter().setValue(0);
    Panel.SensorFilter().setCurrentIndex(0);
    Panel.KindFilter().setCurrentIndex(TJournalPanel::kcMaintenance);
    MeasureList("list: bump tests and calibrations", Panel);
    Panel.KindFilter().setCurrentIndex(TJournalPanel::kcAll);
    Panel.RangeFilter().setCurrentIndex(TJournalPanel::rgLastMonth);
    MeasureList("list: last 30 days", Panel);
    Panel.RangeFilter().setCurrentIndex(TJournalPanel::rgAll);
    Panel.SearchEdit().setText("Smith");
    MeasureList("list: search \"Smith\" over the year", Panel);
    {
        // Another program records a test; the viewer's next look takes it.
        TStore Tool(Path);
        std::vector<double> Times;
        for (int i = 0; i < 7; ++i) {
            TJournalEvent Event;
            Event.TimeMs = Now - 1000 + i;
            Event.Address = 3;
            Event.Sensor = 2;
            Event.Kind = TJournalKind::BumpTest;
            Event.State = "passed";
            Event.Person = "A. Smith";
            Tool.AddEvent(Event);
            const auto Start = TClock::now();
            Source.Look();
            Times.push_back(Ms(TClock::now() - Start));
        }
        std::sort(Times.begin(), Times.end());
        std::printf("%-52s %8.2f ms median %8.2f ms longest  (%zu rows)\n",
                    "a new event while the search is listed: look, merge", Times[3], Times.back(), Listed());
    }
    return 0;
}
