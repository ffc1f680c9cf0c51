#pragma once
// TJournalQuery: reads the journal for the panel on a thread of its own, on
// a connection of its own, so that a search over a year of events (half a
// second on 10^6 rows) never holds up the window. One question at a time: a
// question asked while another waits replaces it, and only the answer to the
// last question asked is handed back, on the thread that owns this object.

#include "store/store.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelvo {

class TJournalQuery : public QObject {
    Q_OBJECT
public:
    explicit TJournalQuery(QObject* Parent = nullptr);
    // Waits for a query that runs to end.
    ~TJournalQuery() override;

    // Reads Filter's events from the store at Path; returns the question's
    // number (1, 2, ...).
    uint64_t Ask(std::string Path, TJournalFilter Filter);
    // The answer to the question asked last is no longer wanted.
    void Forget();
    // Told the events, or the store's error (events then empty), of the
    // question Number, unless a later one was asked meanwhile.
    std::function<void(uint64_t Number, std::vector<TJournalEvent> Events, QString Error)> Answered;
    // The number of the last question asked that is not answered yet; 0 for
    // none.
    uint64_t Waiting() const { return FWaiting; }

private:
    struct TQuestion {
        uint64_t Number = 0;
        std::string Path;
        TJournalFilter Filter;
    };
    void Run();
    void Hand(uint64_t Number, std::vector<TJournalEvent> Events, QString Error);

    std::mutex FLock;
    std::condition_variable FWake;
    std::optional<TQuestion> FQuestion;  // guarded by FLock
    bool FStop = false;                  // guarded by FLock
    uint64_t FAsked = 0;                 // main thread only
    uint64_t FWaiting = 0;               // main thread only
    std::thread FThread;
};

}  // namespace zelvo
