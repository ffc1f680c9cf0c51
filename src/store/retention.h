#pragma once
// How long the store keeps what: raw readings for a retention (90 days
// unless set otherwise), their one-minute aggregates for ten years, the
// journal for good. The old rows go in small steps, so that a step never
// holds the file for long; the store's writer runs them between its batches.

#include "store/sqlite_connection.h"

#include <chrono>
#include <cstdint>

namespace zelvo {

struct TRetention {
    std::chrono::days Readings{90};
    std::chrono::days Aggregates{3650};
};

// Deletes at most Limit rows of each table that are older than the
// retention allows at NowMs, in one transaction; returns how many went. A
// result below 2 × Limit means nothing more is due now.
int64_t RetentionStep(TSqliteConnection& Db, const TRetention& Retention, int64_t NowMs, int64_t Limit);

}  // namespace zelvo
