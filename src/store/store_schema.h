#pragma once
// The store's file: one SQLite database in WAL mode, marked as ours by its
// application id, its schema version in PRAGMA user_version. Opening checks
// it before anything is written: a file that is no database, another
// program's database, or one of a newer schema than this program knows is
// refused with its path and the reason and left exactly as it was; an older
// schema is migrated forward, step by step, each step in a transaction.

#include "store/sqlite_connection.h"

#include <cstdint>
#include <string>

namespace zelvo {

// 'ZLVO'.
inline constexpr int64_t StoreApplicationId = 0x5A4C564F;
inline constexpr int64_t StoreSchemaVersion = 1;
// How long a statement waits for another program's lock before it gives up
// (and the writer tries the batch again later).
inline constexpr int StoreBusyTimeoutMs = 10000;

enum class TStoreAccess {
    Write,  // created when missing; the lookup tables are refreshed
    Query,  // must exist
};

// Opens Path ready for use. Raises EStoreError "Cannot use the store PATH:
// REASON".
TSqliteConnection OpenStoreFile(const std::string& Path, TStoreAccess Access);

// The columns of sensor Sensor (1..8) in the tables: "s3_value".
std::string SensorColumn(int Sensor, const char* Name);

}  // namespace zelvo
