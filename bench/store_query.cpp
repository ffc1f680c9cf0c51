// How long the store's queries take on a file of realistic size: 24 hours
// of one address at 1 Hz (raw), a month of one-minute aggregates, and the
// journal of a year with 10^6 events filtered by one sensor. The file holds
// a day of raw readings, a year of minutes and the year's journal; it is
// made first (a minute or two). Each query runs 7 times; the median and the
// longest are printed.
//
//   build/bench/bench_store_query [FILE [WORD]]   (FILE kept when given, and
//   reused; with WORD only the figures whose names hold it)

#include "store/sqlite_connection.h"
#include "store/store.h"
#include "store/store_writer.h"
#include "support/temp_dir.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zelvo;
using TClock = std::chrono::steady_clock;
constexpr int64_t DayMs = 86400000;
constexpr int64_t YearStart = 1735689600000;  // 2025-01-01
constexpr int64_t DayStart = YearStart + 364 * DayMs;

void Make(const std::string& Path)
{
    {
        TStoreWriterOptions Options;
        Options.BatchLimit = 5000;
        Options.QueueCapacity = 2000000;
        TStoreWriter Writer(Path, Options);
        for (int i = 0; i < 86400; ++i) {
            TStoredReading Reading;
            Reading.Address = 3;
            Reading.HostMs = DayStart + int64_t(i) * 1000;
            Reading.DeviceTime = "2025-12-31T00:00:00";
            Reading.ReadCounter = i;
            for (size_t s = 0; s < Reading.Sensors.size(); ++s) {
                Reading.Sensors[s].Status = 0x0F;
                Reading.Sensors[s].Value = 20 + double(i % 100) / 10;
                Reading.Sensors[s].Temperature = 24;
                Reading.Sensors[s].MilliVolts = 11;
            }
            Writer.Add(Reading);
        }
        // A year of journal: 10^6 events of 8 addresses, their sensors and
        // relays, in time order.
        std::mt19937 Random(7);
        for (int i = 0; i < 1000000; ++i) {
            TJournalEvent Event;
            Event.TimeMs = YearStart + int64_t(i) * (365 * DayMs / 1000000);
            Event.Address = uint8_t(1 + Random() % 8);
            if (Random() % 2) {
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
    // The year's minutes straight into the table (writing a year of raw
    // readings would take hours): what the writer's aggregates hold.
    TSqliteConnection Db(Path, TOpenAccess::ReadWrite);
    Db.Execute("BEGIN");
    std::string Sql = "INSERT OR IGNORE INTO minute(address, minute_ms, reads";
    std::string Values = ") VALUES (3, ?1, 60";
    for (int s = 1; s <= 8; ++s) {
        const std::string P = "s" + std::to_string(s) + "_";
        Sql += ", " + P + "min, " + P + "max, " + P + "sum, " + P + "count, " + P + "status, " + P + "unit, " + P + "gas";
        Values += ", 20.1, 29.9, 1500, 60, 15, 1, 2";
    }
    TSqliteStatement Insert = Db.Prepare(Sql + Values + ")");
    for (int64_t Minute = 0; Minute < 365 * 1440; ++Minute)
        Insert.Bind(1, YearStart + Minute * 60000).Run();
    Db.Execute("COMMIT");
}

double ThreadCpuMs()
{
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return double(Now.tv_sec) * 1e3 + double(Now.tv_nsec) / 1e6;
}

// Wall time and this thread's CPU time: on a loaded machine the CPU time is
// what the query costs, the wall time what a user waited.
std::string Only;

void Measure(const char* Name, const std::function<size_t()>& Query)
{
    if (std::string(Name).find(Only) == std::string::npos)
        return;
    std::vector<double> Times, Cpu;
    size_t Rows = 0;
    for (int i = 0; i < 7; ++i) {
        const auto Start = TClock::now();
        const double CpuStart = ThreadCpuMs();
        Rows = Query();
        Cpu.push_back(ThreadCpuMs() - CpuStart);
        Times.push_back(std::chrono::duration<double, std::milli>(TClock::now() - Start).count());
    }
    std::sort(Times.begin(), Times.end());
    std::sort(Cpu.begin(), Cpu.end());
    std::printf("%-48s %7zu rows  wall median %6.1f ms, longest %6.1f ms; CPU median %6.1f ms\n", Name, Rows,
                Times[3], Times.back(), Cpu[3]);
}

}  // namespace

int main(int argc, char** argv)
{
    TTempDir Scratch;
    const std::string Path = argc > 1 ? argv[1] : Scratch.File("year.db");
    if (argc > 2)
        Only = argv[2];
    if (!std::filesystem::exists(Path)) {
        const auto Start = TClock::now();
        Make(Path);
        std::printf("made %s (%.0f MB) in %.0f s\n", Path.c_str(), double(std::filesystem::file_size(Path)) / 1e6,
                    std::chrono::duration<double>(TClock::now() - Start).count());
    }
    const TStore Store(Path);
    Measure("24 h of one address at 1 Hz, raw", [&] { return Store.Readings(3, DayStart, DayStart + DayMs).size(); });
    Measure("24 h of one address at 1 Hz, what a trend draws",
            [&] { return Store.TrendPoints(3, DayStart, DayStart + DayMs).size(); });
    Measure("a month of one-minute aggregates", [&] {
        return Store.Aggregates(3, YearStart + 300 * DayMs, YearStart + 330 * DayMs, 60000).size();
    });
    Measure("a year of aggregates in hours", [&] {
        return Store.Aggregates(3, YearStart, YearStart + 365 * DayMs, 3600000).size();
    });
    Measure("journal of a year, one sensor of one address", [&] {
        TJournalFilter Filter;
        Filter.Address = 5;
        Filter.Sensor = 3;
        return Store.Journal(Filter).size();
    });
    Measure("journal of a year, one sensor, a month", [&] {
        TJournalFilter Filter;
        Filter.Address = 5;
        Filter.Sensor = 3;
        Filter.FromMs = YearStart + 100 * DayMs;
        Filter.ToMs = YearStart + 130 * DayMs;
        return Store.Journal(Filter).size();
    });
    Measure("journal of a year, text search", [&] {
        TJournalFilter Filter;
        Filter.Search = "thermocouple";
        Filter.Limit = 1000;
        return Store.Journal(Filter).size();
    });
    return 0;
}
