#pragma once
// TStore: a store file as the tools and the viewer query it, and where a
// technician's records go: readings of an address over a time range (raw),
// their aggregates over spans of whole minutes, the journal with filters,
// the last reading of an address, and the sensors' maintenance intervals
// with what is due. A query runs on its own connection beside the writer
// (WAL: neither waits for the other); the few writes here wait for the
// writer's lock through the busy timeout. Not shared between threads.

#include "store/journal_event.h"
#include "store/maintenance_due.h"
#include "store/sqlite_connection.h"
#include "store/stored_reading.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

struct TJournalFilter {
    std::optional<int64_t> FromMs{};  // from this time on
    std::optional<int64_t> ToMs{};    // before this time
    std::optional<uint8_t> Address{};
    std::optional<uint8_t> Sensor{};
    std::vector<TJournalKind> Kinds{};  // empty: all
    // Found in the state, detail or person, as typed (no wildcards).
    std::string Search{};
    size_t Limit = 0;  // 0: no limit
    // Newest first, so that a Limit keeps the newest events (a viewer's list).
    bool NewestFirst = false;
    // Only rows added after the one with this id: what a reader has not seen.
    std::optional<int64_t> AfterId{};
};

struct TSensorMaintenance {
    uint8_t Address = 0;
    uint8_t Sensor = 0;  // 1..8
    TJournalKind Kind = TJournalKind::BumpTest;
    double IntervalDays = 0;
    std::optional<int64_t> LastPassedMs;
    TMaintenanceDue Due;
};

class TStore {
public:
    enum class TCreate { No, Yes };
    // Opens Path (a missing file is an error unless Create); raises
    // EStoreError naming the path and the reason.
    explicit TStore(const std::string& Path, TCreate Create = TCreate::No);

    const std::string& Path() const { return FDb.Path(); }

    // Raw readings of Address with FromMs <= host time < ToMs, oldest first.
    void ForEachReading(uint8_t Address, int64_t FromMs, int64_t ToMs,
                        const std::function<void(const TStoredReading&)>& Each) const;
    std::vector<TStoredReading> Readings(uint8_t Address, int64_t FromMs, int64_t ToMs) const;
    // The same range with only what a trend draws: a third of the columns,
    // for a viewer that opens with a day of history.
    std::vector<TStoredTrendPoint> TrendPoints(uint8_t Address, int64_t FromMs, int64_t ToMs) const;
    // The minutes of Address in the range joined into spans of EveryMs (a
    // whole number of minutes, counted from 1970-01-01 UTC), oldest first;
    // spans without readings are left out.
    std::vector<TStoredAggregate> Aggregates(uint8_t Address, int64_t FromMs, int64_t ToMs, int64_t EveryMs) const;
    std::optional<TStoredReading> LastReading(uint8_t Address) const;
    // The addresses that have readings.
    std::vector<uint8_t> Addresses() const;

    // Oldest first, unless the filter asks for the newest first.
    std::vector<TJournalEvent> Journal(const TJournalFilter& Filter) const;
    // The id of the newest row of the journal, 0 while it is empty: one
    // look at the table's key, so that a reader can watch for new events.
    int64_t NewestEventId() const;
    // The newest event of Kind.
    std::optional<TJournalEvent> LastEvent(TJournalKind Kind) const;
    // Records an event (a bump test, a calibration); returns it with its id.
    TJournalEvent AddEvent(TJournalEvent Event);

    // A sensor's test or calibration interval; none removes it.
    void SetInterval(uint8_t Address, uint8_t Sensor, TJournalKind Kind, std::optional<double> Days);
    // Every sensor with an interval, with its last passed record and what is
    // due at NowMs.
    std::vector<TSensorMaintenance> Maintenance(int64_t NowMs) const;

private:
    size_t ReadingCount(uint8_t Address, int64_t FromMs, int64_t ToMs) const;
    TSqliteStatement ReadingRows(const std::string& Columns, uint8_t Address, int64_t FromMs, int64_t ToMs) const;
    // Read(Row, Into) fills a row's value.
    template <typename TRow, typename TRead>
    std::vector<TRow> CollectReadings(const std::string& Columns, uint8_t Address, int64_t FromMs, int64_t ToMs,
                                      TRead Read) const;

    TSqliteConnection FDb;
};

}  // namespace zelvo
