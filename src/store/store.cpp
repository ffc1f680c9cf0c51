/*
 * Reads and writes the store file: readings by address and time range, minute aggregates grouped
 * into wider spans, the journal with optional filters, and the maintenance intervals of sensors.
 * Every query binds its values as parameters; only column lists and clause texts built from fixed
 * strings go into the SQL text. Time ranges are half-open: the start is included and the end is
 * not, on host_ms or minute_ms. A journal event is written inside its own IMMEDIATE transaction,
 * which is rolled back on any exception before the exception propagates.
 */
#include "store/store.h"

#include "store/store_schema.h"
#include "store/store_tables.h"

#include "device/register_map.h"

#include <algorithm>
#include <limits>

namespace zelvo {

namespace {

// Search text for LIKE, its wildcards taken as they are.
std::string LikePattern(const std::string& Text)
{
    // "50%_off" becomes "%50\%\_off%", which matches any text containing it literally; the query
    // names backslash as the escape character.
    std::string Pattern = "%";
    for (const char Char : Text) {
        if (Char == '%' || Char == '_' || Char == '\\')
            Pattern += '\\';
        Pattern += Char;
    }
    return Pattern + "%";
}

bool IsMaintenance(TJournalKind Kind)
{
    return Kind == TJournalKind::BumpTest || Kind == TJournalKind::Calibration;
}

}  // namespace

TStore::TStore(const std::string& Path, TCreate Create)
    : FDb(OpenStoreFile(Path, Create == TCreate::Yes ? TStoreAccess::Write : TStoreAccess::Query))
{
}

void TStore::ForEachReading(uint8_t Address, int64_t FromMs, int64_t ToMs,
                            const std::function<void(const TStoredReading&)>& Each) const
{
    TSqliteStatement Rows = ReadingRows(ReadingColumns(), Address, FromMs, ToMs);
    // One reading object is reused for every row. Each receives a reference that the next row
    // refills, so it must copy whatever it keeps.
    TStoredReading Reading;
    while (Rows.Step()) {
        ReadReadingRow(Rows, Reading);
        Each(Reading);
    }
}

size_t TStore::ReadingCount(uint8_t Address, int64_t FromMs, int64_t ToMs) const
{
    TSqliteStatement Count =
        FDb.Prepare("SELECT count(*) FROM reading WHERE address = ?1 AND host_ms >= ?2 AND host_ms < ?3");
    Count.Bind(1, int64_t(Address)).Bind(2, FromMs).Bind(3, ToMs);
    return Count.Step() ? size_t(Count.Int(0)) : 0;
}

TSqliteStatement TStore::ReadingRows(const std::string& Columns, uint8_t Address, int64_t FromMs,
                                     int64_t ToMs) const
{
    // Columns goes into the SQL text as it is, so callers pass only fixed column lists. Rows come
    // in host_ms order, with the statement's parameters already bound.
    TSqliteStatement Rows = FDb.Prepare("SELECT " + Columns +
                                        " FROM reading WHERE address = ?1 AND host_ms >= ?2 AND host_ms < ?3 "
                                        "ORDER BY host_ms");
    Rows.Bind(1, int64_t(Address)).Bind(2, FromMs).Bind(3, ToMs);
    return Rows;
}

template <typename TRow, typename TRead>
std::vector<TRow> TStore::CollectReadings(const std::string& Columns, uint8_t Address, int64_t FromMs, int64_t ToMs,
                                          TRead Read) const
{
    // Counted first (from the index alone): a day's rows are never copied
    // over while the vector grows.
    std::vector<TRow> Result;
    // The count and the rows are separate statements. A row added between them costs only a
    // reallocation.
    Result.reserve(ReadingCount(Address, FromMs, ToMs));
    TSqliteStatement Rows = ReadingRows(Columns, Address, FromMs, ToMs);
    // Each row straight into its place: no copy and no call through a
    // std::function per row.
    while (Rows.Step())
        Read(Rows, Result.emplace_back());
    return Result;
}

std::vector<TStoredReading> TStore::Readings(uint8_t Address, int64_t FromMs, int64_t ToMs) const
{
    return CollectReadings<TStoredReading>(ReadingColumns(), Address, FromMs, ToMs,
                                           [](const TSqliteStatement& Row, TStoredReading& Reading) {
                                               ReadReadingRow(Row, Reading);
                                           });
}

std::vector<TStoredTrendPoint> TStore::TrendPoints(uint8_t Address, int64_t FromMs, int64_t ToMs) const
{
    std::string Columns = "host_ms";
    // host_ms comes first, then the status and value of each sensor in turn, so sensor i (counting
    // from 0) sits in columns 1 + 2i and 2 + 2i. Sensor 3 (i = 2) reads columns 5 and 6.
    for (int Sensor = 1; Sensor <= SensorCount; ++Sensor)
        Columns += ", " + SensorColumn(Sensor, "status") + ", " + SensorColumn(Sensor, "value");
    return CollectReadings<TStoredTrendPoint>(Columns, Address, FromMs, ToMs,
                                              [](const TSqliteStatement& Row, TStoredTrendPoint& Point) {
                                                  Point.HostMs = Row.Int(0);
                                                  for (int i = 0; i < SensorCount; ++i) {
                                                      Point.Status[size_t(i)] = uint8_t(Row.Int(1 + 2 * i));
                                                      // A NULL value stays absent rather than reading as
                                                      // 0.
                                                      Point.Values[size_t(i)] = Row.OptionalReal(2 + 2 * i);
                                                  }
                                              });
}

std::vector<TStoredAggregate> TStore::Aggregates(uint8_t Address, int64_t FromMs, int64_t ToMs, int64_t EveryMs) const
{
    // EveryMs must be a positive whole multiple of MinuteMs. This check also rules out zero and
    // negative spans before they are used as divisors.
    if (EveryMs < MinuteMs || EveryMs % MinuteMs != 0)
        throw EStoreError("a span of aggregates is a whole number of minutes");
    TSqliteStatement Rows = FDb.Prepare("SELECT " + AggregateColumns() +
                                        " FROM minute WHERE address = ?1 AND minute_ms >= ?2 AND minute_ms < ?3 "
                                        "ORDER BY minute_ms");
    // A span starts at a multiple of EveryMs: the minutes before FromMs in
    // the first span are not asked for.
    Rows.Bind(1, int64_t(Address)).Bind(2, FromMs).Bind(3, ToMs);
    std::vector<TStoredAggregate> Result;
    TSqliteStatement Count =
        FDb.Prepare("SELECT count(*) FROM minute WHERE address = ?1 AND minute_ms >= ?2 AND minute_ms < ?3");
    Count.Bind(1, int64_t(Address)).Bind(2, FromMs).Bind(3, ToMs);
    if (Count.Step())
        Result.reserve(size_t(std::min<int64_t>(Count.Int(0), (ToMs - FromMs) / EveryMs + 2)));
    while (Rows.Step()) {
        TStoredAggregate Minute = AggregateOfRow(Rows);
        // Rounds the minute's start down to a multiple of EveryMs, negative starts included. With
        // EveryMs 900000, a start of 1000000 gives 900000, and a start of -60000 gives -900000.
        const int64_t Start = Minute.StartMs - (((Minute.StartMs % EveryMs) + EveryMs) % EveryMs);
        // Minutes arrive sorted, so each one either belongs to the last span, where Add merges it
        // in, or opens a new span at its rounded start.
        if (!Result.empty() && Result.back().StartMs == Start) {
            Result.back().Add(Minute);
        } else {
            Minute.StartMs = Start;
            Result.push_back(Minute);
        }
    }
    return Result;
}

std::optional<TStoredReading> TStore::LastReading(uint8_t Address) const
{
    TSqliteStatement Row =
        FDb.Prepare("SELECT " + ReadingColumns() + " FROM reading WHERE address = ?1 ORDER BY host_ms DESC LIMIT 1");
    Row.Bind(1, int64_t(Address));
    if (!Row.Step())
        return std::nullopt;
    return ReadingOfRow(Row);
}

std::vector<uint8_t> TStore::Addresses() const
{
    // From the aggregates: far fewer rows than the readings, kept longer.
    TSqliteStatement Rows = FDb.Prepare("SELECT DISTINCT address FROM minute ORDER BY address");
    std::vector<uint8_t> Result;
    while (Rows.Step())
        Result.push_back(uint8_t(Rows.Int(0)));
    return Result;
}

std::vector<TJournalEvent> TStore::Journal(const TJournalFilter& Filter) const
{
    // Only the clauses of the filters given, so that the planner can use the
    // indexes; their texts are the program's own, every value is bound.
    std::string Sql = "SELECT " + JournalColumns() + " FROM journal WHERE 1";
    // Values holds one binder per placeholder, in order; the binder at index i binds parameter i +
    // 1 of the finished SQL.
    std::vector<std::function<void(TSqliteStatement&, int)>> Values;
    const auto Clause = [&](const std::string& Text, std::function<void(TSqliteStatement&, int)> Bind) {
        Values.push_back(std::move(Bind));
        // Every @ in a clause text becomes the same numbered parameter, so the search clause binds
        // its one pattern to all three LIKE tests.
        const std::string Parameter = "?" + std::to_string(Values.size());
        std::string Filled = Text;
        for (size_t At; (At = Filled.find('@')) != std::string::npos;)
            Filled.replace(At, 1, Parameter);
        Sql += " AND " + Filled;
    };
    if (Filter.AfterId)
        Clause("id > @", [V = *Filter.AfterId](TSqliteStatement& S, int I) { S.Bind(I, V); });
    if (Filter.FromMs)
        Clause("time_ms >= @", [V = *Filter.FromMs](TSqliteStatement& S, int I) { S.Bind(I, V); });
    if (Filter.ToMs)
        Clause("time_ms < @", [V = *Filter.ToMs](TSqliteStatement& S, int I) { S.Bind(I, V); });
    if (Filter.Address)
        Clause("address = @", [V = int64_t(*Filter.Address)](TSqliteStatement& S, int I) { S.Bind(I, V); });
    if (Filter.Sensor)
        Clause("sensor = @", [V = int64_t(*Filter.Sensor)](TSqliteStatement& S, int I) { S.Bind(I, V); });
    if (!Filter.Search.empty())
        Clause("(state LIKE @ ESCAPE '\\' OR detail LIKE @ ESCAPE '\\' OR person LIKE @ ESCAPE '\\')",
               [V = LikePattern(Filter.Search)](TSqliteStatement& S, int I) { S.Bind(I, V); });
    if (!Filter.Kinds.empty()) {
        std::string List;
        // Each kind gets its own numbered parameter in the IN list, bound to its name as stored in
        // the column kind.
        for (const TJournalKind Kind : Filter.Kinds) {
            Values.push_back([Kind](TSqliteStatement& S, int I) { S.Bind(I, JournalKindName(Kind)); });
            List += (List.empty() ? "?" : ", ?") + std::to_string(Values.size());
        }
        Sql += " AND kind IN (" + List + ")";
    }
    // The rows after an id are few and found by the key: sorted as they
    // come, not by walking the index of times ("+" keeps it out).
    const char* Time = Filter.AfterId ? "+time_ms" : "time_ms";
    // The id breaks ties between events at the same time, in the same direction as the time, so
    // the order of equal times is fixed.
    Sql += std::string(" ORDER BY ") + Time + (Filter.NewestFirst ? " DESC, id DESC" : ", id");
    // A Limit of zero adds no LIMIT clause, so every matching row is returned.
    if (Filter.Limit) {
        Values.push_back([V = int64_t(Filter.Limit)](TSqliteStatement& S, int I) { S.Bind(I, V); });
        Sql += " LIMIT ?" + std::to_string(Values.size());
    }
    TSqliteStatement Rows = FDb.Prepare(Sql);
    // The binders run only after the SQL is complete, because only the finished text can be
    // prepared.
    for (size_t i = 0; i < Values.size(); ++i)
        Values[i](Rows, int(i + 1));
    std::vector<TJournalEvent> Result;
    while (Rows.Step())
        Result.push_back(JournalEventOfRow(Rows));
    return Result;
}

int64_t TStore::NewestEventId() const
{
    // coalesce turns the NULL max of an empty journal into 0.
    return FDb.QueryInt("SELECT coalesce(max(id), 0) FROM journal");
}

std::optional<TJournalEvent> TStore::LastEvent(TJournalKind Kind) const
{
    TSqliteStatement Row = FDb.Prepare("SELECT " + JournalColumns() +
                                       " FROM journal WHERE kind = ?1 ORDER BY time_ms DESC, id DESC LIMIT 1");
    Row.Bind(1, JournalKindName(Kind));
    if (!Row.Step())
        return std::nullopt;
    return JournalEventOfRow(Row);
}

TJournalEvent TStore::AddEvent(TJournalEvent Event)
{
    TTableWriter Writer(FDb);
    // IMMEDIATE takes the write lock at the start, so a busy file fails here rather than midway.
    // Any exception rolls back the transaction and is rethrown.
    FDb.Execute("BEGIN IMMEDIATE");
    try {
        Event.Id = Writer.Write(Event);
        FDb.Execute("COMMIT");
    } catch (...) {
        FDb.Rollback();
        throw;
    }
    return Event;
}

void TStore::SetInterval(uint8_t Address, uint8_t Sensor, TJournalKind Kind, std::optional<double> Days)
{
    if (!IsMaintenance(Kind))
        throw EStoreError("an interval is kept for bump tests and calibrations only");
    // A value is written with INSERT OR REPLACE. None deletes the row for that address, sensor and
    // kind; deleting a row that is not there changes nothing.
    TSqliteStatement Statement =
        Days ? FDb.Prepare("INSERT OR REPLACE INTO sensor_interval(address, sensor, kind, days) VALUES (?1, ?2, ?3, ?4)")
             : FDb.Prepare("DELETE FROM sensor_interval WHERE address = ?1 AND sensor = ?2 AND kind = ?3");
    Statement.Bind(1, int64_t(Address)).Bind(2, int64_t(Sensor)).Bind(3, JournalKindName(Kind));
    if (Days)
        Statement.Bind(4, *Days);
    Statement.Run();
}

std::vector<TSensorMaintenance> TStore::Maintenance(int64_t NowMs) const
{
    // For each interval, the subquery finds the time of the newest journal record of that address,
    // sensor and kind whose state is passed. Failed records do not count, and the result is NULL
    // when none passed.
    TSqliteStatement Rows = FDb.Prepare(
        "SELECT i.address, i.sensor, i.kind, i.days, "
        "(SELECT max(time_ms) FROM journal j WHERE j.address = i.address AND j.sensor = i.sensor "
        "AND j.kind = i.kind AND j.state = 'passed') "
        "FROM sensor_interval i ORDER BY i.address, i.sensor, i.kind");
    std::vector<TSensorMaintenance> Result;
    while (Rows.Step()) {
        TSensorMaintenance Item;
        Item.Address = uint8_t(Rows.Int(0));
        Item.Sensor = uint8_t(Rows.Int(1));
        // A kind text that names no kind falls back to BumpTest.
        Item.Kind = JournalKindOf(Rows.Text(2)).value_or(TJournalKind::BumpTest);
        Item.IntervalDays = Rows.Real(3);
        Item.LastPassedMs = Rows.OptionalInt(4);
        // A NULL last pass makes MaintenanceDueOf report overdue, with no due date.
        Item.Due = MaintenanceDueOf(Item.LastPassedMs, Item.IntervalDays, NowMs);
        Result.push_back(Item);
    }
    return Result;
}

}  // namespace zelvo
