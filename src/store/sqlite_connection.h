#pragma once
// TSqliteConnection and TSqliteStatement: a thin owner of one SQLite
// connection and its prepared statements. Values only ever reach SQL as bound
// parameters; the texts of statements are the program's own. Errors are
// EStoreError with SQLite's extended result code and its words.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace zelvo {

class EStoreError : public std::runtime_error {
public:
    EStoreError(const std::string& Message, int Code = 0) : std::runtime_error(Message), FCode(Code) {}
    // SQLite's extended result code; 0 for a refusal of the store itself.
    int Code() const { return FCode; }
    // The disk is full, the file is read-only, moved or removed, or the
    // storage failed: storing stops until it works again.
    bool IsStorageFault() const;
    // Another connection holds the lock longer than the busy timeout.
    bool IsBusy() const;

private:
    int FCode;
};

class TSqliteStatement {
public:
    TSqliteStatement() = default;
    TSqliteStatement(sqlite3* Db, std::string_view Sql);
    ~TSqliteStatement();
    TSqliteStatement(TSqliteStatement&& Other) noexcept;
    TSqliteStatement& operator=(TSqliteStatement&& Other) noexcept;
    TSqliteStatement(const TSqliteStatement&) = delete;
    TSqliteStatement& operator=(const TSqliteStatement&) = delete;

    // Parameters count from 1, as in SQL.
    TSqliteStatement& Bind(int Index, int64_t Value);
    TSqliteStatement& Bind(int Index, double Value);
    TSqliteStatement& Bind(int Index, std::string_view Value);
    TSqliteStatement& BindNull(int Index);
    template <typename T>
    TSqliteStatement& Bind(int Index, const std::optional<T>& Value)
    {
        return Value ? Bind(Index, *Value) : BindNull(Index);
    }
    TSqliteStatement& Bind(int Index, int Value) { return Bind(Index, int64_t(Value)); }
    TSqliteStatement& Bind(int Index, float Value) { return Bind(Index, double(Value)); }
    TSqliteStatement& Bind(int Index, const char* Value) { return Bind(Index, std::string_view(Value)); }
    TSqliteStatement& Bind(int Index, const std::string& Value) { return Bind(Index, std::string_view(Value)); }

    // Runs it: true while a row is there to read, false when done.
    bool Step();
    // Runs a statement that returns no rows.
    void Run();
    // Ready to run again with new parameters.
    void Reset();

    // Columns count from 0.
    bool IsNull(int Column) const;
    int64_t Int(int Column) const;
    double Real(int Column) const;
    std::string Text(int Column) const;
    // The same into Text, reusing its memory.
    void TextInto(int Column, std::string& Text) const;
    std::optional<int64_t> OptionalInt(int Column) const;
    std::optional<double> OptionalReal(int Column) const;

private:
    void Check(int Result) const;

    sqlite3* FDb = nullptr;
    sqlite3_stmt* FStatement = nullptr;
};

enum class TOpenAccess { ReadWrite, ReadWriteCreate };

class TSqliteConnection {
public:
    TSqliteConnection() = default;
    // Opens Path; raises EStoreError naming the path and the reason.
    TSqliteConnection(const std::string& Path, TOpenAccess Access);
    ~TSqliteConnection();
    TSqliteConnection(TSqliteConnection&& Other) noexcept;
    TSqliteConnection& operator=(TSqliteConnection&& Other) noexcept;
    TSqliteConnection(const TSqliteConnection&) = delete;
    TSqliteConnection& operator=(const TSqliteConnection&) = delete;

    bool IsOpen() const { return FDb != nullptr; }
    // SQLite opened the file for reading only (no write permission, a
    // read-only mount).
    bool ReadOnly() const;
    const std::string& Path() const { return FPath; }

    // Statements without parameters (schema, pragmas).
    void Execute(std::string_view Sql);
    TSqliteStatement Prepare(std::string_view Sql) const;
    // The first column of the first row of a statement without parameters.
    int64_t QueryInt(std::string_view Sql) const;
    std::string QueryText(std::string_view Sql) const;
    // How long a statement waits for another connection's lock.
    void SetBusyTimeout(int Milliseconds);
    int64_t LastInsertId() const;
    int Changes() const;
    // Ends an open transaction without raising: SQLite may have ended it
    // itself after an error (a full disk), and the first error is the one
    // to report.
    void Rollback() noexcept;

private:
    sqlite3* FDb = nullptr;
    std::string FPath;
};

// SQLite's words for a result code: "database or disk is full".
std::string SqliteErrorText(int Code);

}  // namespace zelvo
