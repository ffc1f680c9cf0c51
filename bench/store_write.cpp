// What storing costs: CPU per read, through the store's writer (the row, its
// minute's aggregate, the commit with synchronous FULL), at one read a
// second (each read its own commit) and at the line's fastest rate with 8
// addresses (one read every 18.5 ms, the wire time of a 100-register read at
// 115200 baud, batched as they come); the longest an Add took (what the
// poller waits: never the disk); and the file's size for a day of one
// address at 1 Hz, raw, and for a year of its one-minute aggregates.
//
//   build/bench/bench_store_write [FOLDER]   (default: a folder in /tmp)

#include "store/sqlite_connection.h"
#include "store/store.h"
#include "store/store_writer.h"
#include "support/temp_dir.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

using namespace zelvo;
using TClock = std::chrono::steady_clock;
constexpr int64_t Start = 1767225600000;

double CpuSeconds()
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return double(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
           double(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
}

TStoredReading Reading(uint8_t Address, int64_t HostMs, int32_t Counter)
{
    TStoredReading Result;
    Result.Address = Address;
    Result.HostMs = HostMs;
    Result.DeviceTime = "2026-01-01T00:00:00";
    Result.ReadCounter = Counter;
    Result.Flow = 100;
    Result.Relays = uint16_t(Counter % 7);
    for (size_t i = 0; i < Result.Sensors.size(); ++i) {
        TStoredSensor& Sensor = Result.Sensors[i];
        Sensor.Status = 0x0F;
        Sensor.Value = 20.9 + 0.001 * (Counter % 100) + double(i);
        Sensor.Unit = 1;
        Sensor.Gas = uint8_t(i);
        Sensor.Temperature = 24.5;
        Sensor.MilliVolts = 11.5 + 0.01 * (Counter % 50);
    }
    return Result;
}

std::uintmax_t FileBytes(const std::string& Path)
{
    TSqliteConnection Db(Path, TOpenAccess::ReadWrite);
    Db.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    return std::filesystem::file_size(Path);
}

}  // namespace

int main(int argc, char** argv)
{
    TTempDir Scratch;
    const std::filesystem::path Folder = argc > 1 ? std::filesystem::path(argv[1]) : Scratch.Path();

    // 1 Hz: every read is a commit of its own (and an fsync).
    {
        const std::string Path = (Folder / "one_hz.db").string();
        TStoreWriter Writer(Path);
        const int Reads = 300;
        const double Cpu = CpuSeconds();
        const auto Wall = TClock::now();
        for (int i = 0; i < Reads; ++i) {
            Writer.Add(Reading(3, Start + i * 1000, i));
            Writer.Flush(std::chrono::seconds(30));
        }
        const double Used = CpuSeconds() - Cpu;
        const double Took = std::chrono::duration<double>(TClock::now() - Wall).count();
        std::printf("1 Hz, a commit per read:        %.0f us CPU per read, %.1f ms from Add to committed\n",
                    Used / Reads * 1e6, Took / Reads * 1e3);
    }
    // The line's fastest rate: 8 addresses in turn, a read every 18.5 ms.
    {
        const std::string Path = (Folder / "fastest.db").string();
        TStoreWriter Writer(Path);
        const int Reads = 800;
        const auto Period = std::chrono::microseconds(18500);
        const double Cpu = CpuSeconds();
        auto Next = TClock::now();
        TClock::duration LongestAdd{};
        for (int i = 0; i < Reads; ++i) {
            std::this_thread::sleep_until(Next);
            Next += Period;
            const auto Before = TClock::now();
            Writer.Add(Reading(uint8_t(1 + i % 8), Start + i * 18, i / 8));
            LongestAdd = std::max(LongestAdd, TClock::now() - Before);
        }
        Writer.Flush(std::chrono::seconds(60));
        const double Used = CpuSeconds() - Cpu;
        const TStoreFigures Figures = Writer.Figures();
        std::printf("8 addresses, 54 reads/s:        %.0f us CPU per read (%.1f %% of a core), longest Add %.1f us, "
                    "%llu stored\n",
                    Used / Reads * 1e6, Used / (Reads * 0.0185) * 100,
                    std::chrono::duration<double, std::micro>(LongestAdd).count(),
                    static_cast<unsigned long long>(Figures.StoredReadings));
    }
    // A day of one address at 1 Hz, as fast as it goes (batches of 2000).
    {
        const std::string Path = (Folder / "day.db").string();
        {
            TStoreWriter Writer(Path);
            const double Cpu = CpuSeconds();
            for (int i = 0; i < 86400; ++i)
                Writer.Add(Reading(3, Start + int64_t(i) * 1000, i));
            Writer.Flush(std::chrono::minutes(10));
            std::printf("a day at 1 Hz in batches:       %.0f us CPU per read\n", (CpuSeconds() - Cpu) / 86400 * 1e6);
        }
        const auto Day = FileBytes(Path);
        {
            TSqliteConnection Db(Path, TOpenAccess::ReadWrite);
            Db.Execute("DELETE FROM reading");
            Db.Execute("VACUUM");
        }
        const auto Minutes = FileBytes(Path);
        const std::string EmptyPath = (Folder / "empty.db").string();
        { TStore Empty(EmptyPath, TStore::TCreate::Yes); }
        const auto Empty = FileBytes(EmptyPath);
        std::printf("file size, one address:         %.1f MB a day raw; aggregates %.1f MB a year "
                    "(a day of them %.0f kB; an empty store %.0f kB)\n",
                    double(Day) / 1e6, double(Minutes - Empty) * 365 / 1e6, double(Minutes - Empty) / 1e3,
                    double(Empty) / 1e3);
    }
    return 0;
}
