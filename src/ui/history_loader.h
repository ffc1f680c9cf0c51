#pragma once
// THistoryLoader: reads a stored history for the trend on a thread of its
// own, so that the window never waits for the disk: the readings of an
// address over a range, or its aggregates in spans. Each query opens the
// store for reading beside its writer (WAL: neither waits). Only the answer
// to the newest request of a kind is delivered, on the thread that made the
// loader, through Loaded.

#include "recording/trend_sample.h"

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelvo {

struct THistoryRequest {
    std::string Path;
    uint8_t Address = 0;
    int64_t FromMs = 0;
    int64_t ToMs = 0;
    // 0: the raw readings; else aggregates joined into spans of this many
    // ms (whole minutes).
    int64_t EveryMs = 0;
    // Raw readings further apart are not joined.
    int64_t JoinLimitMs = 0;
};

struct THistoryAnswer {
    THistoryRequest Request;
    std::vector<TTrendSample> Samples;
    std::string Error;  // the store's words when the query failed
};

class THistoryLoader : public QObject {
    Q_OBJECT
public:
    explicit THistoryLoader(QObject* Parent = nullptr);
    // Waits for a query in flight.
    ~THistoryLoader() override;

    // Queued behind a query in flight; an older request of the same kind
    // (raw or aggregates) still waiting is dropped, and its answer, when it
    // is already under way, not delivered.
    void Load(THistoryRequest Request);

signals:
    void Loaded(const zelvo::THistoryAnswer& Answer);

private:
    struct TJob {
        uint64_t Ticket = 0;
        THistoryRequest Request;
    };
    void Run();
    static THistoryAnswer Answer(const THistoryRequest& Request);

    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<TJob> FJobs;
    bool FStop = false;
    // Main thread's: the newest ticket of each kind (raw, aggregates), 0
    // once it is delivered.
    uint64_t FNextTicket = 0;
    uint64_t FNewest[2] = {0, 0};
    std::thread FThread;
};

}  // namespace zelvo
