/*
 * Opens a store file and brings it to the current schema. OpenStoreFile opens the connection.
 * CheckAndPrepare then sets the busy timeout, identifies the file by application id, user version
 * and object count, and switches it to WAL with full sync. After that it migrates the file when
 * its version is older and, for writers, refreshes the code-text tables. Migrations are SQL
 * scripts indexed by the version they start from, and they run in one transaction. Every error
 * leaves through OpenStoreFile with the path prefixed.
 */
#include "store/store_schema.h"

#include "device/register_map.h"
#include "device/sensor_state.h"
#include "device/zelvo_reading.h"

#include <sqlite3.h>

#include <functional>
#include <vector>

namespace zelvo {

namespace {

// Repeats the given name/type pairs for each sensor from 1 to SensorCount, each as ",\n  sN_name
// TYPE", to append after a table's fixed columns. For example, 8 sensors with 6 pairs give 48
// columns.
std::string SensorColumns(const std::vector<std::pair<const char*, const char*>>& Columns)
{
    std::string Sql;
    for (int Sensor = 1; Sensor <= SensorCount; ++Sensor)
        for (const auto& [Name, Type] : Columns)
            Sql += ",\n  " + SensorColumn(Sensor, Name) + " " + Type;
    return Sql;
}

// Version 1: the readings, their one-minute aggregates, the journal, the
// sensors' maintenance intervals and the texts of the codes. Reals may be
// NULL: the device may send NaN, which SQLite keeps as NULL.
std::string SchemaVersion1()
{
    // In minute, sum and count are NOT NULL, while min and max may be NULL: a minute with no
    // finite value for a sensor keeps sum 0 and count 0. UNIQUE(address, minute_ms) is the
    // conflict target of the minute upsert.
    return "CREATE TABLE reading(\n"
           "  id INTEGER PRIMARY KEY,\n"
           "  address INTEGER NOT NULL,\n"
           "  host_ms INTEGER NOT NULL,\n"
           "  device_time TEXT,\n"
           "  read_counter INTEGER NOT NULL,\n"
           "  flow INTEGER NOT NULL,\n"
           "  relays INTEGER NOT NULL,\n"
           "  timers INTEGER NOT NULL" +
           SensorColumns({{"status", "INTEGER NOT NULL"},
                          {"value", "REAL"},
                          {"unit", "INTEGER NOT NULL"},
                          {"gas", "INTEGER NOT NULL"},
                          {"temperature", "REAL"},
                          {"mv", "REAL"}}) +
           ") STRICT;\n"
           "CREATE INDEX reading_address_time ON reading(address, host_ms);\n"
           "CREATE TABLE minute(\n"
           "  id INTEGER PRIMARY KEY,\n"
           "  address INTEGER NOT NULL,\n"
           "  minute_ms INTEGER NOT NULL,\n"
           "  reads INTEGER NOT NULL" +
           SensorColumns({{"min", "REAL"},
                          {"max", "REAL"},
                          {"sum", "REAL NOT NULL"},
                          {"count", "INTEGER NOT NULL"},
                          {"status", "INTEGER NOT NULL"},
                          {"unit", "INTEGER NOT NULL"},
                          {"gas", "INTEGER NOT NULL"}}) +
           ",\n  UNIQUE(address, minute_ms)) STRICT;\n"
           "CREATE TABLE journal(\n"
           "  id INTEGER PRIMARY KEY,\n"
           "  time_ms INTEGER NOT NULL,\n"
           "  address INTEGER,\n"
           "  sensor INTEGER,\n"
           "  relay INTEGER,\n"
           "  kind TEXT NOT NULL,\n"
           "  state TEXT NOT NULL DEFAULT '',\n"
           "  detail TEXT NOT NULL DEFAULT '',\n"
           "  person TEXT NOT NULL DEFAULT '') STRICT;\n"
           "CREATE INDEX journal_time ON journal(time_ms);\n"
           "CREATE INDEX journal_sensor ON journal(address, sensor, time_ms);\n"
           "CREATE INDEX journal_kind ON journal(kind, time_ms);\n"
           "CREATE TABLE sensor_interval(\n"
           "  address INTEGER NOT NULL,\n"
           "  sensor INTEGER NOT NULL,\n"
           "  kind TEXT NOT NULL,\n"
           "  days REAL NOT NULL,\n"
           "  PRIMARY KEY(address, sensor, kind)) STRICT;\n"
           "CREATE TABLE sensor_status(code INTEGER PRIMARY KEY, text TEXT NOT NULL) STRICT;\n"
           "CREATE TABLE unit(code INTEGER PRIMARY KEY, text TEXT NOT NULL) STRICT;\n"
           "CREATE TABLE gas(code INTEGER PRIMARY KEY, text TEXT NOT NULL) STRICT;\n";
}

// Migrations[n] takes a file from version n to n + 1.
const std::vector<std::function<std::string()>>& Migrations()
{
    // Its size must equal StoreSchemaVersion; otherwise Migrate indexes past the end.
    static const std::vector<std::function<std::string()>> Steps{SchemaVersion1};
    return Steps;
}

// The texts of the codes as this program knows them, so that a query with
// sqlite3 can name statuses, units and gases.
void RefreshTexts(TSqliteConnection& Db)
{
    // One transaction for all codes gives a single commit instead of hundreds, and a failure
    // leaves the old texts in place.
    Db.Execute("BEGIN IMMEDIATE");
    try {
        TSqliteStatement Status = Db.Prepare("INSERT OR REPLACE INTO sensor_status(code, text) VALUES (?1, ?2)");
        TSqliteStatement Unit = Db.Prepare("INSERT OR REPLACE INTO unit(code, text) VALUES (?1, ?2)");
        TSqliteStatement Gas = Db.Prepare("INSERT OR REPLACE INTO gas(code, text) VALUES (?1, ?2)");
        // Every status code gets a row, but unit and gas codes get one only when they have a name.
        // Rows are only inserted or replaced, never deleted, so a code that loses its name keeps
        // its old text.
        for (int Code = 0; Code < 256; ++Code) {
            Status.Bind(1, Code).Bind(2, SensorStateText(uint8_t(Code))).Run();
            if (const std::string Text = UnitNameOf(uint8_t(Code)); !Text.empty())
                Unit.Bind(1, Code).Bind(2, Text).Run();
            if (const std::string Text = GasNameOf(uint8_t(Code)); !Text.empty())
                Gas.Bind(1, Code).Bind(2, Text).Run();
        }
        Db.Execute("COMMIT");
    } catch (...) {
        Db.Rollback();
        throw;
    }
}

void Migrate(TSqliteConnection& Db)
{
    // IMMEDIATE takes the write lock before user_version is read, so two programs opening the same
    // old file cannot both run a step.
    Db.Execute("BEGIN IMMEDIATE");
    try {
        // Another program may have migrated it meanwhile.
        for (int64_t Version = Db.QueryInt("PRAGMA user_version"); Version < StoreSchemaVersion; ++Version)
            Db.Execute(Migrations()[size_t(Version)]());
        // The id and version are set inside the transaction, so the file is marked as ours only
        // together with its tables.
        Db.Execute("PRAGMA application_id = " + std::to_string(StoreApplicationId));
        Db.Execute("PRAGMA user_version = " + std::to_string(StoreSchemaVersion));
        Db.Execute("COMMIT");
    } catch (...) {
        Db.Rollback();
        throw;
    }
}

void CheckAndPrepare(TSqliteConnection& Db, TStoreAccess Access)
{
    Db.SetBusyTimeout(StoreBusyTimeoutMs);
    if (Access == TStoreAccess::Write && Db.ReadOnly())
        throw EStoreError("the file is read-only", SQLITE_READONLY);
    // The first read of the file: a file that is no database fails here.
    const int64_t ApplicationId = Db.QueryInt("PRAGMA application_id");
    const int64_t Version = Db.QueryInt("PRAGMA user_version");
    const int64_t Objects = Db.QueryInt("SELECT count(*) FROM sqlite_schema");
    // A new or zero-length file reads as id 0, version 0 and no objects; only that counts as empty
    // and may be claimed.
    const bool Empty = ApplicationId == 0 && Version == 0 && Objects == 0;
    // A file with tables but id 0 is refused, so an existing foreign database is not given this
    // schema.
    if (!Empty && ApplicationId != StoreApplicationId)
        throw EStoreError(ApplicationId == 0 ? "it is another program's database (it holds other tables)"
                                             : "it is another program's database (application id " +
                                                   std::to_string(ApplicationId) + ")");
    if (Version > StoreSchemaVersion)
        throw EStoreError("its schema version " + std::to_string(Version) +
                          " is newer than this program knows (" + std::to_string(StoreSchemaVersion) +
                          "); the file is left as it is");
    // WAL: a reader never waits for the writer, nor the writer for readers.
    // FULL: each commit is on the disk before it counts as done, so that a
    // power cut loses nothing committed.
    if (Db.QueryText("PRAGMA journal_mode = WAL") != "wal")
        throw EStoreError("it cannot be switched to write-ahead logging");
    Db.Execute("PRAGMA synchronous = FULL");
    // Migration runs after WAL is switched on, so its transaction is written through the log.
    if (Version < StoreSchemaVersion)
        Migrate(Db);
    if (Access == TStoreAccess::Write)
        RefreshTexts(Db);
}

}  // namespace

std::string SensorColumn(int Sensor, const char* Name)
{
    return "s" + std::to_string(Sensor) + "_" + Name;
}

TSqliteConnection OpenStoreFile(const std::string& Path, TStoreAccess Access)
{
    const std::string Prefix = "Cannot use the store " + Path + ": ";
    try {
        // Only a writer may create the file; a query on a missing path fails when the connection
        // opens.
        TSqliteConnection Db(Path, Access == TStoreAccess::Write ? TOpenAccess::ReadWriteCreate
                                                                 : TOpenAccess::ReadWrite);
        CheckAndPrepare(Db, Access);
        return Db;
    } catch (const EStoreError& Error) {
        // The inner error's SQLite code is kept, so callers can still tell a read-only file from
        // another failure.
        throw EStoreError(Prefix + Error.what(), Error.Code());
    }
}

}  // namespace zelvo
