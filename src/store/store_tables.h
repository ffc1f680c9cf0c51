#pragma once
// The statements that write and read the rows of the store's tables, each
// written once for the writer and the queries: a reading, its minute's
// aggregate (kept up to date in the same transaction as the reading), a
// journal event. Every value is a bound parameter.

#include "store/journal_event.h"
#include "store/sqlite_connection.h"
#include "store/stored_reading.h"

#include <string>

namespace zelvo {

// "address, host_ms, ..., s8_mv": the columns ReadingOfRow reads, in order.
const std::string& ReadingColumns();
// "address, minute_ms, reads, s1_min, ...": the columns AggregateOfRow reads.
const std::string& AggregateColumns();
// "id, time_ms, address, sensor, relay, kind, state, detail, person".
const std::string& JournalColumns();

TStoredReading ReadingOfRow(const TSqliteStatement& Row);
// The same into Reading, which keeps its text's memory for the next row.
void ReadReadingRow(const TSqliteStatement& Row, TStoredReading& Reading);
TStoredAggregate AggregateOfRow(const TSqliteStatement& Row);
TJournalEvent JournalEventOfRow(const TSqliteStatement& Row);

// Prepared once per connection; used inside the caller's transaction.
class TTableWriter {
public:
    explicit TTableWriter(const TSqliteConnection& Db);

    // The reading and its minute's aggregate.
    void Write(const TStoredReading& Reading);
    // Returns the event's id.
    int64_t Write(const TJournalEvent& Event);

private:
    const TSqliteConnection& FDb;
    TSqliteStatement FReading;
    TSqliteStatement FMinute;
    TSqliteStatement FEvent;
};

}  // namespace zelvo
