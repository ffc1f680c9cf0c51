// The readings history and the journal written through the store's writer
// and read back both through the store's queries and by the sqlite3
// program, as a user of the documented schema would.

#include "store/store.h"
#include "store/store_writer.h"
#include "store_test_data.h"
#include "support/sqlite_shell.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using testsupport::RunSqlite;

// Runs the sqlite3 program. A failing statement is recorded, but its output is still returned, so
// it also shows as a mismatch in the caller's comparison.
std::string Sqlite(const std::string& Path, const std::string& Sql)
{
    const auto Result = RunSqlite(Path, Sql);
    EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
    return Result.Out;
}

// Writes 180 readings of address 3 one second apart, with read counters 1..180 and sensor 1 equal
// to i, plus one reading of address 4 at the first time.
TEST(StoreWriter, KeepsEveryReadingAndItsMinutesForSqlite3AndTheQueries)
{
    TTempDir Dir;
    const std::string Path = Dir.File("site.db");
    std::vector<TStoredReading> Written;
    {
        TStoreWriter Writer(Path);
        // Three minutes at one read a second; sensor 1 climbs 0..179.
        for (int i = 0; i < 180; ++i) {
            Written.push_back(TestReading(3, TestEpochMs + i * 1000, i, i + 1));
            Writer.Add(Written.back());
        }
        // Same host time but another address, so it is stored as a separate row: 181 in all.
        Writer.Add(TestReading(4, TestEpochMs, -1));
        ASSERT_TRUE(Writer.Flush(20s));
        const TStoreFigures Figures = Writer.Figures();
        EXPECT_EQ(Figures.StoredReadings, 181u);
        // After a successful Flush, everything added has been stored and nothing is left queued.
        EXPECT_EQ(Figures.StoredThrough, Figures.Added);
        EXPECT_TRUE(Figures.Storing);
    }
    // host_ms at +61000 is i = 61, so s1_value is 61.0. Relays 0b101 and timers 0b10 read as 5 and
    // 2. Sensor 2's value and temperature are NULL, as TestReading resets them. In the minutes,
    // the first holds i = 0..59, with mean 29.5. Sensor 2 counts no values, and its status shows
    // as 72, which is 0x48.
    EXPECT_EQ(Sqlite(Path, "PRAGMA integrity_check; SELECT count(*) FROM reading WHERE address = 3;"
                           "SELECT s1_value, s2_value IS NULL, s2_temperature IS NULL, relays, timers, device_time "
                           "FROM reading WHERE address = 3 AND host_ms = " +
                               std::to_string(TestEpochMs + 61000) + ";"),
              "ok\n180\n61.0|1|1|5|2|2026-01-01T01:00:00\n");
    // The minutes: lowest, highest, mean and the number of readings.
    EXPECT_EQ(Sqlite(Path, "SELECT (minute_ms - " + std::to_string(TestEpochMs) +
                               ") / 60000, reads, s1_min, s1_max, s1_sum / s1_count, s2_count, s2_min IS NULL, "
                               "s2_status FROM minute WHERE address = 3 ORDER BY minute_ms;"),
              "0|60|0.0|59.0|29.5|0|1|72\n1|60|60.0|119.0|89.5|0|1|72\n2|60|120.0|179.0|149.5|0|1|72\n");
    // The texts of the codes, for joins.
    EXPECT_EQ(Sqlite(Path, "SELECT sensor_status.text FROM reading JOIN sensor_status ON code = s2_status LIMIT 1;"),
              "Thermocouple break\n");

    // The queries open the file after the writer has gone out of scope.
    TStore Store(Path);
    // The range starting at the epoch returns the reading at offset 0, so the start is inclusive.
    EXPECT_EQ(Store.Readings(3, TestEpochMs, TestEpochMs + 180000), Written);
    // Of the readings at 10, 11 and 12 s only two come back; with an inclusive start, the end is
    // exclusive.
    EXPECT_EQ(Store.Readings(3, TestEpochMs + 10000, TestEpochMs + 12000).size(), 2u);
    EXPECT_EQ(Store.LastReading(3), Written.back());
    const auto Points = Store.TrendPoints(3, TestEpochMs + 60000, TestEpochMs + 120000);
    ASSERT_EQ(Points.size(), 60u);
    EXPECT_EQ(Points[1].HostMs, TestEpochMs + 61000);
    EXPECT_EQ(Points[1].Values[0], 61.0);
    EXPECT_FALSE(Points[1].Values[1].has_value());
    // Sensor 2's status is kept even though its value is absent.
    EXPECT_EQ(Points[1].Status[1], 0x48);
    EXPECT_EQ(Store.Addresses(), (std::vector<uint8_t>{3, 4}));
    // Spans of two minutes from the minutes.
    const auto Spans = Store.Aggregates(3, TestEpochMs, TestEpochMs + 180000, 120000);
    // Two-minute spans over three minutes give two spans: minutes 0 and 1 with 120 reads, min 0,
    // max 119 and mean 59.5, then minute 2 alone with 60 reads.
    ASSERT_EQ(Spans.size(), 2u);
    EXPECT_EQ(Spans[0].StartMs, TestEpochMs);
    EXPECT_EQ(Spans[0].Reads, 120);
    EXPECT_EQ(Spans[0].Sensors[0].Min, 0.0);
    EXPECT_EQ(Spans[0].Sensors[0].Max, 119.0);
    EXPECT_EQ(Spans[0].Sensors[0].Mean(), 59.5);
    EXPECT_EQ(Spans[1].Reads, 60);
    // Sensor 2 never had a value, so its span has no mean.
    EXPECT_FALSE(Spans[1].Sensors[1].Mean().has_value());
    // A span of 1000 ms, finer than the minutes the spans are built from, is refused.
    EXPECT_THROW(Store.Aggregates(3, TestEpochMs, TestEpochMs + 1, 1000), EStoreError);
}

TEST(StoreWriter, JournalFiltersBySensorKindTimeAndTextAsTyped)
{
    TTempDir Dir;
    const std::string Path = Dir.File("site.db");
    {
        TStoreWriter Writer(Path);
        Writer.Add(TestEvent(TestEpochMs + 1000, TJournalKind::Sensor, 3, 2, "Thermocouple break", "was OK"));
        Writer.Add(TestEvent(TestEpochMs + 2000, TJournalKind::Relay, 3, std::nullopt, "on"));
        Writer.Add(TestEvent(TestEpochMs + 3000, TJournalKind::Sensor, 3, 2, "OK", "was Thermocouple break"));
        Writer.Add(TestEvent(TestEpochMs + 4000, TJournalKind::Sensor, 5, 2, "Warmup", "was OK"));
        Writer.Add(TestEvent(TestEpochMs + 5000, TJournalKind::Link, std::nullopt, std::nullopt, "lost", "100% gone"));
        ASSERT_TRUE(Writer.Flush(20s));
    }
    TStore Store(Path);
    const auto States = [&](const TJournalFilter& Filter) {
        std::vector<std::string> Result;
        for (const TJournalEvent& Event : Store.Journal(Filter))
            Result.push_back(Event.State);
        return Result;
    };
    using TStates = std::vector<std::string>;
    // With no filter, all five events come back in the order they were written.
    EXPECT_EQ(States({}), (TStates{"Thermocouple break", "on", "OK", "Warmup", "lost"}));
    EXPECT_EQ(States({.Address = 3, .Sensor = 2}), (TStates{"Thermocouple break", "OK"}));
    EXPECT_EQ(States({.Kinds = {TJournalKind::Relay, TJournalKind::Link}}), (TStates{"on", "lost"}));
    // From 2000 to 4000 ms gives the events at 2000 and 3000: the end is exclusive here too.
    EXPECT_EQ(States({.FromMs = TestEpochMs + 2000, .ToMs = TestEpochMs + 4000}), (TStates{"on", "OK"}));
    // Search ignores case and looks at the detail as well. The "OK" event matches only through its
    // detail, "was Thermocouple break".
    EXPECT_EQ(States({.Search = "thermocouple"}), (TStates{"Thermocouple break", "OK"}));
    // Wildcards and quotes are text: "%" matches only a percent sign.
    EXPECT_EQ(States({.Search = "0%"}), (TStates{"lost"}));
    // The text matches nothing, and the journal table is still there for the sqlite3 query below.
    EXPECT_EQ(States({.Search = "'; DROP TABLE journal; --"}), TStates{});
    EXPECT_EQ(States({.Limit = 2}), (TStates{"Thermocouple break", "on"}));
    EXPECT_EQ(States({.Limit = 2, .NewestFirst = true}), (TStates{"lost", "Warmup"}));
    EXPECT_EQ(Store.NewestEventId(), 5);
    // AfterId = 1 skips the first event. Address is not filtered, so sensor 2 of address 5 is
    // included.
    EXPECT_EQ(States({.Sensor = 2, .AfterId = 1}), (TStates{"OK", "Warmup"}));
    EXPECT_EQ(Sqlite(Path, "SELECT kind, address, sensor, state, detail FROM journal WHERE sensor = 2 ORDER BY id;"),
              "sensor|3|2|Thermocouple break|was OK\nsensor|3|2|OK|was Thermocouple break\nsensor|5|2|Warmup|was OK\n");
}

TEST(StoreWriter, RetentionRemovesOldReadingsInStepsAndKeepsTheirMinutes)
{
    TTempDir Dir;
    const std::string Path = Dir.File("site.db");
    const int64_t Now = UnixMsOf(std::chrono::system_clock::now());
    // Old is 100 days back, so its readings fall outside the retention of raw readings.
    const int64_t Old = Now - int64_t(100) * 86400000;
    TStoreWriterOptions Options;
    // Retention runs every 20 ms and removes at most 25 rows per step, so the 300 old rows take at
    // least 12 steps.
    Options.RetentionEvery = 20ms;
    Options.RetentionStepRows = 25;
    {
        TStoreWriter Writer(Path, Options);
        for (int i = 0; i < 300; ++i)
            Writer.Add(TestReading(3, Old + i * 1000, i));
        for (int i = 0; i < 10; ++i)
            Writer.Add(TestReading(3, Now - 10000 + i * 1000, i));
        ASSERT_TRUE(Writer.Flush(20s));
        TStore Store(Path);
        const auto Deadline = std::chrono::steady_clock::now() + 30s;
        // Waits until no old reading is left, or for 30 s at most.
        while (!Store.Readings(3, 0, Old + 300000).empty() && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(20ms);
    }
    // The old minutes stay: ten years.
    EXPECT_EQ(Sqlite(Path, "SELECT count(*) FROM reading; SELECT count(*) >= 5 FROM minute; PRAGMA integrity_check;"),
              "10\n1\nok\n");
}

TEST(StoreWriter, AReaderBesideTheWriterNeverMeetsALock)
{
    TTempDir Dir;
    const std::string Path = Dir.File("site.db");
    TStoreWriterOptions Options;
    Options.BatchLimit = 50;
    TStoreWriter Writer(Path, Options);
    std::atomic<bool> Done{false};
    std::thread Poller([&] {
        for (int i = 0; i < 3000; ++i) {
            Writer.Add(TestReading(3, TestEpochMs + i * 100, i));
            if (i % 100 == 0)
                std::this_thread::sleep_for(5ms);
        }
        Done = true;
    });
    // A viewer's queries and the sqlite3 program, both writing now and then
    // (a technician's record), while the writer commits batch after batch.
    TStore Store(Path);
    int Rounds = 0;
    // At least three rounds run, even if the poller has already finished.
    while (!Done || Rounds < 3) {
        EXPECT_NO_THROW(Store.Readings(3, TestEpochMs, TestEpochMs + 300000));
        EXPECT_NO_THROW(Store.AddEvent(TestEvent(TestEpochMs, TJournalKind::BumpTest, 3, 1, "passed")));
        // Each round adds two journal rows, one through the store and one through sqlite3; this is
        // why the final count is 2 * Rounds.
        const auto Result = RunSqlite(Path, "SELECT count(*) FROM reading; INSERT INTO journal(time_ms, kind) VALUES (1, 'settings');");
        EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
        ++Rounds;
    }
    Poller.join();
    ASSERT_TRUE(Writer.Flush(20s));
    // No status text means the writer never reported a failure to store during the contention.
    EXPECT_TRUE(Writer.TakeStatusTexts().empty());
    EXPECT_EQ(Writer.Figures().StoredReadings, 3000u);
    EXPECT_EQ(Sqlite(Path, "SELECT count(*) FROM reading; SELECT count(*) = " + std::to_string(2 * Rounds) +
                               " FROM journal;"),
              "3000\n1\n");
}

TEST(StoreWriter, AFullQueueDropsTheOldestReadingsNotTheEvents)
{
    TTempDir Dir;
    const std::string Path = Dir.File("site.db");
    TStoreWriterOptions Options;
    Options.QueueCapacity = 3;
    TStoreWriter Writer(Path, Options);
    // Another program holds the write lock: the writer waits in its busy
    // timeout while the poller goes on adding.
    TSqliteConnection Holder(Path, TOpenAccess::ReadWrite);
    Holder.SetBusyTimeout(10000);
    // BEGIN IMMEDIATE takes the write lock at once and holds it until the COMMIT below.
    Holder.Execute("BEGIN IMMEDIATE");
    Writer.Add(TestReading(3, TestEpochMs, 0, 1));
    // The pause lets the writer take the first reading and block on the lock. The event and ten
    // readings (counters 2..11) that follow then meet a queue of three.
    std::this_thread::sleep_for(200ms);
    Writer.Add(TestEvent(TestEpochMs, TJournalKind::Relay, 3, std::nullopt, "on"));
    for (int i = 2; i <= 11; ++i)
        Writer.Add(TestReading(3, TestEpochMs + i * 1000, i, i));
    Holder.Execute("COMMIT");
    ASSERT_TRUE(Writer.Flush(30s));
    const TStoreFigures Figures = Writer.Figures();
    // Each added item counts exactly once, as either dropped or stored.
    EXPECT_EQ(Figures.Dropped + Figures.StoredReadings + Figures.StoredEvents, Figures.Added);
    // Twelve items are added in all, and at least eight of them must be dropped.
    EXPECT_GE(Figures.Dropped, 8u);
    EXPECT_EQ(Figures.StoredEvents, 1u);
    // The newest readings are the ones kept.
    EXPECT_EQ(Sqlite(Path, "SELECT max(read_counter) FROM reading; SELECT state FROM journal;"), "11\non\n");
    // Dropping readings from a full queue raises no status text.
    EXPECT_TRUE(Writer.TakeStatusTexts().empty());
}

}  // namespace
}  // namespace zelvo
