/*
 * Builds the SQL for the reading, minute and journal tables and converts their rows to and from
 * the stored types. The column lists and field counts here fix the order of columns and
 * parameters, and the row readers index by those same positions. The lists, counts and schema must
 * therefore change together. TTableWriter prepares its three statements once on a connection and
 * writes each reading twice: as a raw row and folded into its minute.
 */
#include "store/store_tables.h"

#include "device/register_map.h"
#include "store/store_schema.h"

#include <cmath>

namespace zelvo {

namespace {

constexpr const char* SensorReadingFields[] = {"status", "value", "unit", "gas", "temperature", "mv"};
// Must equal the length of SensorReadingFields; all sensor column offsets are computed from it.
constexpr int SensorReadingFieldCount = 6;
constexpr const char* SensorAggregateFields[] = {"min", "max", "sum", "count", "status", "unit", "gas"};
constexpr int SensorAggregateFieldCount = 7;
// The number of fixed columns, address through timers, that come before the sensor columns in
// ReadingColumns.
constexpr int ReadingLeadColumns = 7;
constexpr int AggregateLeadColumns = 3;

std::string SensorColumnList(const char* const* Fields, int Count)
{
    std::string List;
    for (int Sensor = 1; Sensor <= SensorCount; ++Sensor)
        for (int i = 0; i < Count; ++i)
            List += ", " + SensorColumn(Sensor, Fields[i]);
    return List;
}

std::string Parameters(int Count)
{
    std::string List;
    // Parameters(3) gives "?1, ?2, ?3"; numbered parameters let Bind address each one by position.
    for (int i = 1; i <= Count; ++i)
        List += (i > 1 ? ", ?" : "?") + std::to_string(i);
    return List;
}

std::string InsertReadingSql()
{
    // For example, with SensorCount 8 this is 7 + 8 × 6 = 55 parameters.
    return "INSERT INTO reading(" + ReadingColumns() + ") VALUES (" +
           Parameters(ReadingLeadColumns + SensorCount * SensorReadingFieldCount) + ")";
}

// One reading more in its minute: lowest and highest kept, sum and count
// added up, the last status, unit and gas taken. NULL (no reading) takes no
// part in the lowest and highest.
std::string UpsertMinuteSql()
{
    // The first reading of a minute inserts the row as bound; later readings merge into it.
    std::string Sql = "INSERT INTO minute(" + AggregateColumns() + ") VALUES (" +
                      Parameters(AggregateLeadColumns + SensorCount * SensorAggregateFieldCount) +
                      ") ON CONFLICT(address, minute_ms) DO UPDATE SET reads = reads + 1";
    for (int Sensor = 1; Sensor <= SensorCount; ++Sensor) {
        const auto Column = [Sensor](const char* Name) { return SensorColumn(Sensor, Name); };
        // Two-argument min() is NULL if either side is, so coalesce falls back to the side that is
        // not NULL. A stored 2.0 with a new NULL keeps 2.0, and a stored NULL with a new 3.5 gives
        // 3.5.
        Sql += ", " + Column("min") + " = coalesce(min(" + Column("min") + ", excluded." + Column("min") + "), " +
               Column("min") + ", excluded." + Column("min") + ")";
        Sql += ", " + Column("max") + " = coalesce(max(" + Column("max") + ", excluded." + Column("max") + "), " +
               Column("max") + ", excluded." + Column("max") + ")";
        // A missing value is bound as sum 0 and count 0, so these additions need no NULL check.
        Sql += ", " + Column("sum") + " = " + Column("sum") + " + excluded." + Column("sum");
        Sql += ", " + Column("count") + " = " + Column("count") + " + excluded." + Column("count");
        for (const char* Last : {"status", "unit", "gas"})
            Sql += ", " + Column(Last) + " = excluded." + Column(Last);
    }
    return Sql;
}

std::optional<uint8_t> OptionalByte(const TSqliteStatement& Row, int Column)
{
    if (Row.IsNull(Column))
        return std::nullopt;
    return uint8_t(Row.Int(Column));
}

}  // namespace

const std::string& ReadingColumns()
{
    // Built once, on the first call. Its order must match ReadReadingRow and the Bind positions in
    // Write.
    static const std::string Columns = "address, host_ms, device_time, read_counter, flow, relays, timers" +
                                       SensorColumnList(SensorReadingFields, SensorReadingFieldCount);
    return Columns;
}

const std::string& AggregateColumns()
{
    static const std::string Columns =
        "address, minute_ms, reads" + SensorColumnList(SensorAggregateFields, SensorAggregateFieldCount);
    return Columns;
}

const std::string& JournalColumns()
{
    // Unlike the other lists, this one starts with id, which JournalEventOfRow reads at column 0;
    // the insert names its own columns.
    static const std::string Columns = "id, time_ms, address, sensor, relay, kind, state, detail, person";
    return Columns;
}

TStoredReading ReadingOfRow(const TSqliteStatement& Row)
{
    TStoredReading Reading;
    ReadReadingRow(Row, Reading);
    return Reading;
}

void ReadReadingRow(const TSqliteStatement& Row, TStoredReading& Reading)
{
    Reading.Address = uint8_t(Row.Int(0));
    Reading.HostMs = Row.Int(1);
    Row.TextInto(2, Reading.DeviceTime);
    Reading.ReadCounter = int32_t(Row.Int(3));
    Reading.Flow = int32_t(Row.Int(4));
    Reading.Relays = uint16_t(Row.Int(5));
    Reading.Timers = uint8_t(Row.Int(6));
    for (int i = 0; i < SensorCount; ++i) {
        // Sensor i's six columns start at 7 + 6·i, so sensor index 2 reads columns 19 to 24.
        const int First = ReadingLeadColumns + i * SensorReadingFieldCount;
        TStoredSensor& Sensor = Reading.Sensors[size_t(i)];
        Sensor.Status = uint8_t(Row.Int(First));
        Sensor.Value = Row.OptionalReal(First + 1);
        Sensor.Unit = uint8_t(Row.Int(First + 2));
        Sensor.Gas = uint8_t(Row.Int(First + 3));
        Sensor.Temperature = Row.OptionalReal(First + 4);
        Sensor.MilliVolts = Row.OptionalReal(First + 5);
    }
}

TStoredAggregate AggregateOfRow(const TSqliteStatement& Row)
{
    TStoredAggregate Aggregate;
    Aggregate.Address = uint8_t(Row.Int(0));
    Aggregate.StartMs = Row.Int(1);
    Aggregate.Reads = Row.Int(2);
    for (int i = 0; i < SensorCount; ++i) {
        const int First = AggregateLeadColumns + i * SensorAggregateFieldCount;
        TSensorAggregate& Sensor = Aggregate.Sensors[size_t(i)];
        Sensor.Min = Row.OptionalReal(First);
        Sensor.Max = Row.OptionalReal(First + 1);
        // Sum and count are read as plain values because the schema makes them NOT NULL.
        Sensor.Sum = Row.Real(First + 2);
        Sensor.Count = Row.Int(First + 3);
        Sensor.Status = uint8_t(Row.Int(First + 4));
        Sensor.Unit = uint8_t(Row.Int(First + 5));
        Sensor.Gas = uint8_t(Row.Int(First + 6));
    }
    return Aggregate;
}

TJournalEvent JournalEventOfRow(const TSqliteStatement& Row)
{
    TJournalEvent Event;
    Event.Id = Row.Int(0);
    Event.TimeMs = Row.Int(1);
    Event.Address = OptionalByte(Row, 2);
    Event.Sensor = OptionalByte(Row, 3);
    Event.Relay = OptionalByte(Row, 4);
    // A kind a later version added reads as a link event rather than failing.
    Event.Kind = JournalKindOf(Row.Text(5)).value_or(TJournalKind::Link);
    Event.State = Row.Text(6);
    Event.Detail = Row.Text(7);
    Event.Person = Row.Text(8);
    return Event;
}

TTableWriter::TTableWriter(const TSqliteConnection& Db)
    : FDb(Db), FReading(Db.Prepare(InsertReadingSql())), FMinute(Db.Prepare(UpsertMinuteSql())),
      FEvent(Db.Prepare("INSERT INTO journal(time_ms, address, sensor, relay, kind, state, detail, person) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"))
{
}

void TTableWriter::Write(const TStoredReading& Reading)
{
    // Each parameter number is one more than the column index ReadReadingRow uses, because SQL
    // parameters count from 1.
    FReading.Bind(1, int64_t(Reading.Address))
        .Bind(2, Reading.HostMs)
        .Bind(4, int64_t(Reading.ReadCounter))
        .Bind(5, int64_t(Reading.Flow))
        .Bind(6, int64_t(Reading.Relays))
        .Bind(7, int64_t(Reading.Timers));
    // An empty device time is stored as NULL, not as empty text.
    if (Reading.DeviceTime.empty())
        FReading.BindNull(3);
    else
        FReading.Bind(3, Reading.DeviceTime);
    // Rounds down to the minute even for times before 1970. For MinuteMs 60000, HostMs 90500 gives
    // 60000, and HostMs −1 gives −1 − 59999 = −60000, where the truncating % alone would give 0.
    const int64_t Minute = Reading.HostMs - (((Reading.HostMs % MinuteMs) + MinuteMs) % MinuteMs);
    FMinute.Bind(1, int64_t(Reading.Address)).Bind(2, Minute).Bind(3, int64_t(1));
    for (int i = 0; i < SensorCount; ++i) {
        const TStoredSensor& Sensor = Reading.Sensors[size_t(i)];
        // The + 1 turns the sensor's first column index into its parameter number, so sensor 0
        // binds ?8 to ?13.
        const int First = ReadingLeadColumns + 1 + i * SensorReadingFieldCount;
        FReading.Bind(First, int64_t(Sensor.Status))
            .Bind(First + 1, Sensor.Value)
            .Bind(First + 2, int64_t(Sensor.Unit))
            .Bind(First + 3, int64_t(Sensor.Gas))
            .Bind(First + 4, Sensor.Temperature)
            .Bind(First + 5, Sensor.MilliVolts);
        // Infinities are kept in the row, but a mean of them says nothing.
        const std::optional<double> Value =
            Sensor.Value && std::isfinite(*Sensor.Value) ? Sensor.Value : std::nullopt;
        // A NaN also becomes no value here. The minute's min, max, sum and count skip it, while
        // the raw row keeps it.
        const int Aggregate = AggregateLeadColumns + 1 + i * SensorAggregateFieldCount;
        FMinute.Bind(Aggregate, Value)
            .Bind(Aggregate + 1, Value)
            .Bind(Aggregate + 2, Value.value_or(0.0))
            .Bind(Aggregate + 3, int64_t(Value ? 1 : 0))
            .Bind(Aggregate + 4, int64_t(Sensor.Status))
            .Bind(Aggregate + 5, int64_t(Sensor.Unit))
            .Bind(Aggregate + 6, int64_t(Sensor.Gas));
    }
    FReading.Run();
    FMinute.Run();
}

int64_t TTableWriter::Write(const TJournalEvent& Event)
{
    const auto Byte = [](const std::optional<uint8_t>& Value) {
        return Value ? std::optional<int64_t>(*Value) : std::nullopt;
    };
    FEvent.Bind(1, Event.TimeMs)
        .Bind(2, Byte(Event.Address))
        .Bind(3, Byte(Event.Sensor))
        .Bind(4, Byte(Event.Relay))
        .Bind(5, JournalKindName(Event.Kind))
        .Bind(6, Event.State)
        .Bind(7, Event.Detail)
        .Bind(8, Event.Person);
    FEvent.Run();
    // The id that SQLite gave the row just inserted on this connection.
    return FDb.LastInsertId();
}

}  // namespace zelvo
