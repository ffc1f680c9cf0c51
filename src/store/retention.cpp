#include "store/retention.h"

namespace zelvo {

namespace {

constexpr int64_t DayMs = 86400000;

}  // namespace

int64_t RetentionStep(TSqliteConnection& Db, const TRetention& Retention, int64_t NowMs, int64_t Limit)
{
    // Rows are added in time order, so the lowest ids are the oldest rows: a
    // step looks at the first Limit rows only, never through the table.
    TSqliteStatement Readings = Db.Prepare(
        "DELETE FROM reading WHERE id IN "
        "(SELECT id FROM (SELECT id, host_ms FROM reading ORDER BY id LIMIT ?2) WHERE host_ms < ?1)");
    TSqliteStatement Minutes = Db.Prepare(
        "DELETE FROM minute WHERE id IN "
        "(SELECT id FROM (SELECT id, minute_ms FROM minute ORDER BY id LIMIT ?2) WHERE minute_ms < ?1)");
    int64_t Deleted = 0;
    Db.Execute("BEGIN IMMEDIATE");
    try {
        Readings.Bind(1, NowMs - Retention.Readings.count() * DayMs).Bind(2, Limit).Run();
        Deleted += Db.Changes();
        Minutes.Bind(1, NowMs - Retention.Aggregates.count() * DayMs).Bind(2, Limit).Run();
        Deleted += Db.Changes();
        Db.Execute("COMMIT");
    } catch (...) {
        Db.Rollback();
        throw;
    }
    return Deleted;
}

}  // namespace zelvo
