#pragma once
// TStoreWriter: stores readings and journal events off the caller's thread.
// Add never waits: it puts the item in a bounded queue (beyond its capacity
// the oldest waiting readings are dropped and counted) and a thread of its
// own writes what is waiting in batches, one transaction each.
//
// "Stored" means committed with synchronous FULL in WAL mode: the batch is
// on the disk, so a killed program or a power cut loses at most what was
// still queued (at one read a second, the read in flight). StoredThrough
// tells up to which item that holds.
//
// A full disk, a read-only file or another storage fault stops storing with
// one status text; the queue keeps filling (and dropping its oldest) and the
// batch is tried again every RetryAfter on a new connection, so storing
// resumes, with a second text, when space returns. A file removed or moved
// away stops storing for good. Another program's lock (a viewer reading)
// is waited for by SQLite's busy timeout and then simply tried again: it
// never becomes a failure. The retention job runs in small steps between
// batches.

#include "store/journal_event.h"
#include "store/retention.h"
#include "store/stored_reading.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace zelvo {

class TSqliteConnection;
class TTableWriter;

struct TStoreWriterOptions {
    size_t QueueCapacity = 100000;
    size_t BatchLimit = 2000;
    std::chrono::milliseconds RetryAfter{5000};
    TRetention Retention;
    std::chrono::milliseconds RetentionEvery{60000};
    int64_t RetentionStepRows = 2000;
    // Called on the writer's thread after a commit or a status change: the
    // owner looks at the figures and the texts then. Must be thread-safe.
    std::function<void()> Wake;
};

struct TStoreFigures {
    uint64_t Added = 0;          // items added (readings and events)
    uint64_t StoredThrough = 0;  // every item up to this one is committed (or dropped)
    uint64_t StoredReadings = 0;
    uint64_t StoredEvents = 0;
    uint64_t Dropped = 0;        // readings dropped from the full queue
    int64_t LastStoredHostMs = 0;  // the newest reading committed
    bool Storing = true;         // false after a storage fault, until it works again
};

class TStoreWriter {
public:
    // Opens (creates) Path as OpenStoreFile does, raising its error, and
    // starts the thread.
    explicit TStoreWriter(const std::string& Path, TStoreWriterOptions Options = {});
    // Stores what is queued (unless storing has stopped), then ends.
    ~TStoreWriter();

    TStoreWriter(const TStoreWriter&) = delete;
    TStoreWriter& operator=(const TStoreWriter&) = delete;

    const std::string& Path() const { return FPath; }

    // Each returns the item's number (1, 2, ...).
    uint64_t Add(TStoredReading Reading);
    uint64_t Add(TJournalEvent Event);

    TStoreFigures Figures() const;
    // The status texts since the last call, oldest first: "Storing stopped:
    // database or disk is full (PATH); polling goes on", "Storing again in
    // PATH".
    std::vector<std::string> TakeStatusTexts();
    // Waits until every item added so far is stored (true) or Within passed.
    bool Flush(std::chrono::milliseconds Within);

private:
    using TItem = std::variant<TStoredReading, TJournalEvent>;
    struct TQueued {
        uint64_t Number = 0;
        TItem Item;
    };

    uint64_t Queue(TItem Item);
    void Run();
    // Writes FBatch in one transaction; false when it did not commit.
    bool WriteBatch();
    void Retain();
    void Fault(const std::string& Reason, bool ForGood);
    void Say(std::string Text);
    void Opened();

    std::string FPath;
    TStoreWriterOptions FOptions;
    std::unique_ptr<TSqliteConnection> FDb;  // the writer thread's, once started
    std::unique_ptr<TTableWriter> FTables;

    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<TQueued> FQueue;
    std::vector<std::string> FTexts;
    TStoreFigures FFigures;
    bool FStop = false;
    bool FGaveUp = false;  // the file went away: nothing more is stored

    // The writer thread's own.
    std::vector<TQueued> FBatch;
    bool FFaulted = false;
    bool FForGood = false;
    std::chrono::steady_clock::time_point FNextTry{};
    // The file opened (device, inode): a path that names another file, or
    // none, means the file was removed or replaced.
    std::optional<std::pair<uint64_t, uint64_t>> FIdentity;
    std::chrono::steady_clock::time_point FNextRetention{};

    std::thread FThread;
};

}  // namespace zelvo
