/*
 * Wraps the SQLite C API. A connection owns its sqlite3 handle and a statement owns its
 * sqlite3_stmt; each is closed or finalized in its destructor and handed over on move, which
 * leaves the source empty. Every failing call becomes EStoreError with SQLite's extended result
 * code and message, and IsStorageFault and IsBusy classify that code. A statement keeps the
 * connection's raw handle only to read error codes and messages. Statements are bound, stepped
 * until done and reset before they run again.
 */
#include "store/sqlite_connection.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

namespace zelvo {

namespace {

// A failed open leaves no connection handle, so only the given result code can describe the error.
// Otherwise the connection's extended code and message are more precise.
[[noreturn]] void Raise(sqlite3* Db, int Result)
{
    const int Extended = Db ? sqlite3_extended_errcode(Db) : Result;
    std::string Message = Db ? sqlite3_errmsg(Db) : sqlite3_errstr(Result);
    throw EStoreError(Message, Extended);
}

}  // namespace

bool EStoreError::IsStorageFault() const
{
    // Extended codes carry the primary code in their low byte, so masking with 0xff groups, for
    // example, SQLITE_IOERR_WRITE under SQLITE_IOERR.
    switch (FCode & 0xff) {
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return true;
    default: return false;
    }
}

bool EStoreError::IsBusy() const
{
    return (FCode & 0xff) == SQLITE_BUSY || (FCode & 0xff) == SQLITE_LOCKED;
}

std::string SqliteErrorText(int Code)
{
    return sqlite3_errstr(Code);
}

TSqliteStatement::TSqliteStatement(sqlite3* Db, std::string_view Sql) : FDb(Db)
{
    // The length is passed explicitly, so Sql need not be null-terminated. With a null tail
    // pointer, only the first statement in the text is prepared and the rest is ignored.
    const int Result = sqlite3_prepare_v2(Db, Sql.data(), int(Sql.size()), &FStatement, nullptr);
    if (Result != SQLITE_OK)
        Raise(Db, Result);
}

TSqliteStatement::~TSqliteStatement()
{
    sqlite3_finalize(FStatement);
}

TSqliteStatement::TSqliteStatement(TSqliteStatement&& Other) noexcept
    : FDb(std::exchange(Other.FDb, nullptr)), FStatement(std::exchange(Other.FStatement, nullptr))
{
}

TSqliteStatement& TSqliteStatement::operator=(TSqliteStatement&& Other) noexcept
{
    if (this != &Other) {
        // The statement held before is finalized first, so it is not leaked when the other one
        // takes its place.
        sqlite3_finalize(FStatement);
        FDb = std::exchange(Other.FDb, nullptr);
        FStatement = std::exchange(Other.FStatement, nullptr);
    }
    return *this;
}

void TSqliteStatement::Check(int Result) const
{
    if (Result != SQLITE_OK)
        Raise(FDb, Result);
}

TSqliteStatement& TSqliteStatement::Bind(int Index, int64_t Value)
{
    Check(sqlite3_bind_int64(FStatement, Index, Value));
    return *this;
}

TSqliteStatement& TSqliteStatement::Bind(int Index, double Value)
{
    Check(sqlite3_bind_double(FStatement, Index, Value));
    return *this;
}

TSqliteStatement& TSqliteStatement::Bind(int Index, std::string_view Value)
{
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so the view may point into a temporary
    // that dies after the call.
    Check(sqlite3_bind_text(FStatement, Index, Value.data(), int(Value.size()), SQLITE_TRANSIENT));
    return *this;
}

TSqliteStatement& TSqliteStatement::BindNull(int Index)
{
    Check(sqlite3_bind_null(FStatement, Index));
    return *this;
}

bool TSqliteStatement::Step()
{
    const int Result = sqlite3_step(FStatement);
    if (Result == SQLITE_ROW)
        return true;
    if (Result == SQLITE_DONE)
        return false;
    // The statement keeps its error until reset; the connection's words are
    // taken first.
    const int Extended = sqlite3_extended_errcode(FDb);
    std::string Message = sqlite3_errmsg(FDb);
    sqlite3_reset(FStatement);
    throw EStoreError(Message, Extended);
}

void TSqliteStatement::Run()
{
    // Any rows are stepped through and dropped. The reset afterwards lets the same statement run
    // again.
    while (Step()) {
    }
    Reset();
}

void TSqliteStatement::Reset()
{
    // sqlite3_reset keeps bound values, so bindings are cleared explicitly. Parameters not bound
    // again before the next run are NULL.
    sqlite3_reset(FStatement);
    sqlite3_clear_bindings(FStatement);
}

bool TSqliteStatement::IsNull(int Column) const
{
    return sqlite3_column_type(FStatement, Column) == SQLITE_NULL;
}

int64_t TSqliteStatement::Int(int Column) const
{
    return sqlite3_column_int64(FStatement, Column);
}

double TSqliteStatement::Real(int Column) const
{
    return sqlite3_column_double(FStatement, Column);
}

std::string TSqliteStatement::Text(int Column) const
{
    const auto* Data = reinterpret_cast<const char*>(sqlite3_column_text(FStatement, Column));
    // A NULL column gives a null pointer and reads as an empty string. The byte count is used so
    // that text with embedded zero bytes stays whole.
    return Data ? std::string(Data, size_t(sqlite3_column_bytes(FStatement, Column))) : std::string();
}

void TSqliteStatement::TextInto(int Column, std::string& Text) const
{
    const auto* Data = reinterpret_cast<const char*>(sqlite3_column_text(FStatement, Column));
    if (Data)
        Text.assign(Data, size_t(sqlite3_column_bytes(FStatement, Column)));
    else
        Text.clear();
}

std::optional<int64_t> TSqliteStatement::OptionalInt(int Column) const
{
    if (IsNull(Column))
        return std::nullopt;
    return Int(Column);
}

std::optional<double> TSqliteStatement::OptionalReal(int Column) const
{
    // NULL reads as 0: only then is the type asked. A day's rows ask this
    // some two million times, and a second call each was a fifth of the
    // query.
    const double Value = sqlite3_column_double(FStatement, Column);
    if (Value == 0.0 && IsNull(Column))
        return std::nullopt;
    return Value;
}

TSqliteConnection::TSqliteConnection(const std::string& Path, TOpenAccess Access) : FPath(Path)
{
    // NOMUTEX selects multi-thread mode, so this connection must not be used from two threads at
    // once. Without CREATE, a missing file fails to open instead of being created.
    int Flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (Access == TOpenAccess::ReadWriteCreate)
        Flags |= SQLITE_OPEN_CREATE;
    const int Result = sqlite3_open_v2(Path.c_str(), &FDb, Flags, nullptr);
    if (Result != SQLITE_OK) {
        // SQLite may still allocate a handle on failure. Its message, the OS errno text and its
        // extended code are read from it before it is closed.
        std::string Reason = FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(Result);
        const int System = FDb ? sqlite3_system_errno(FDb) : 0;
        if (System != 0)
            Reason += std::string(" (") + std::strerror(System) + ")";
        const int Extended = FDb ? sqlite3_extended_errcode(FDb) : Result;
        sqlite3_close_v2(FDb);
        FDb = nullptr;
        throw EStoreError(Reason, Extended);
    }
    sqlite3_extended_result_codes(FDb, 1);
}

TSqliteConnection::~TSqliteConnection()
{
    sqlite3_close_v2(FDb);
}

TSqliteConnection::TSqliteConnection(TSqliteConnection&& Other) noexcept
    : FDb(std::exchange(Other.FDb, nullptr)), FPath(std::move(Other.FPath))
{
}

TSqliteConnection& TSqliteConnection::operator=(TSqliteConnection&& Other) noexcept
{
    if (this != &Other) {
        sqlite3_close_v2(FDb);
        FDb = std::exchange(Other.FDb, nullptr);
        FPath = std::move(Other.FPath);
    }
    return *this;
}

bool TSqliteConnection::ReadOnly() const
{
    return sqlite3_db_readonly(FDb, "main") == 1;
}

void TSqliteConnection::Execute(std::string_view Sql)
{
    // sqlite3_exec needs null-terminated text, which a string_view does not promise, so the text
    // is copied first. Every statement in the text is run.
    const std::string Text(Sql);
    char* Error = nullptr;
    const int Result = sqlite3_exec(FDb, Text.c_str(), nullptr, nullptr, &Error);
    if (Result != SQLITE_OK) {
        std::string Message = Error ? Error : sqlite3_errstr(Result);
        sqlite3_free(Error);
        throw EStoreError(Message, sqlite3_extended_errcode(FDb));
    }
}

TSqliteStatement TSqliteConnection::Prepare(std::string_view Sql) const
{
    return TSqliteStatement(FDb, Sql);
}

int64_t TSqliteConnection::QueryInt(std::string_view Sql) const
{
    TSqliteStatement Statement(FDb, Sql);
    return Statement.Step() ? Statement.Int(0) : 0;
}

std::string TSqliteConnection::QueryText(std::string_view Sql) const
{
    TSqliteStatement Statement(FDb, Sql);
    return Statement.Step() ? Statement.Text(0) : std::string();
}

void TSqliteConnection::SetBusyTimeout(int Milliseconds)
{
    sqlite3_busy_timeout(FDb, Milliseconds);
}

int64_t TSqliteConnection::LastInsertId() const
{
    return sqlite3_last_insert_rowid(FDb);
}

int TSqliteConnection::Changes() const
{
    return sqlite3_changes(FDb);
}

void TSqliteConnection::Rollback() noexcept
{
    // sqlite3_get_autocommit is nonzero when no transaction is open, so ROLLBACK is sent only
    // while one is. Its own result is dropped, which keeps the method noexcept.
    if (FDb && !sqlite3_get_autocommit(FDb))
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace zelvo
