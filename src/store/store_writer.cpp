#include "store/store_writer.h"

#include "store/sqlite_connection.h"
#include "store/store_schema.h"
#include "store/store_tables.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace zelvo {

namespace {

using TClock = std::chrono::steady_clock;

// After a lock held past the busy timeout: the batch is simply tried again.
constexpr std::chrono::milliseconds BusyPause(100);
// Between the steps of a retention run with more to do, so that batches go
// first.
constexpr std::chrono::milliseconds RetentionPause(50);

std::optional<std::pair<uint64_t, uint64_t>> IdentityOf(const std::string& Path)
{
    struct stat Status {};
    if (stat(Path.c_str(), &Status) != 0)
        return std::nullopt;
    return std::pair<uint64_t, uint64_t>(Status.st_dev, Status.st_ino);
}

int64_t NowUnixMs()
{
    return UnixMsOf(std::chrono::system_clock::now());
}

}  // namespace

TStoreWriter::TStoreWriter(const std::string& Path, TStoreWriterOptions Options)
    : FPath(Path), FOptions(std::move(Options))
{
    FNextRetention = TClock::now();
    // Opened here so that a refused file (no database, another program's,
    // a newer schema, a path that cannot be) is the caller's error at once.
    // A file that cannot be written now (read-only, a full disk) is no
    // refusal: storing waits for it while polling goes on.
    try {
        FDb = std::make_unique<TSqliteConnection>(OpenStoreFile(FPath, TStoreAccess::Write));
        FTables = std::make_unique<TTableWriter>(*FDb);
        Opened();
    } catch (const EStoreError& Error) {
        const int Primary = Error.Code() & 0xff;
        if (Primary != SQLITE_READONLY && Primary != SQLITE_FULL && Primary != SQLITE_IOERR)
            throw;
        Fault(Error.what(), false);
    }
    FThread = std::thread([this] { Run(); });
}

TStoreWriter::~TStoreWriter()
{
    {
        std::lock_guard Lock(FMutex);
        FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
    FTables.reset();
    FDb.reset();
}

uint64_t TStoreWriter::Add(TStoredReading Reading)
{
    return Queue(std::move(Reading));
}

uint64_t TStoreWriter::Add(TJournalEvent Event)
{
    return Queue(std::move(Event));
}

uint64_t TStoreWriter::Queue(TItem Item)
{
    uint64_t Number;
    {
        std::lock_guard Lock(FMutex);
        Number = ++FFigures.Added;
        if (FGaveUp) {
            // Nothing will take it: not kept at all.
            ++FFigures.Dropped;
            return Number;
        }
        if (FQueue.size() >= FOptions.QueueCapacity) {
            // Readings go first: an event is rarer and says more.
            auto Oldest = std::find_if(FQueue.begin(), FQueue.end(), [](const TQueued& Queued) {
                return std::holds_alternative<TStoredReading>(Queued.Item);
            });
            FQueue.erase(Oldest == FQueue.end() ? FQueue.begin() : Oldest);
            ++FFigures.Dropped;
        }
        FQueue.push_back({Number, std::move(Item)});
    }
    FChanged.notify_all();
    return Number;
}

TStoreFigures TStoreWriter::Figures() const
{
    std::lock_guard Lock(FMutex);
    return FFigures;
}

std::vector<std::string> TStoreWriter::TakeStatusTexts()
{
    std::lock_guard Lock(FMutex);
    return std::exchange(FTexts, {});
}

bool TStoreWriter::Flush(std::chrono::milliseconds Within)
{
    std::unique_lock Lock(FMutex);
    const uint64_t Target = FFigures.Added;
    return FChanged.wait_for(Lock, Within, [&] { return FFigures.StoredThrough >= Target || FGaveUp; }) &&
           FFigures.StoredThrough >= Target;
}

void TStoreWriter::Say(std::string Text)
{
    {
        std::lock_guard Lock(FMutex);
        FTexts.push_back(std::move(Text));
    }
    if (FOptions.Wake)
        FOptions.Wake();
}

void TStoreWriter::Opened()
{
    FIdentity = IdentityOf(FPath);
}

void TStoreWriter::Fault(const std::string& Reason, bool ForGood)
{
    FTables.reset();
    FDb.reset();
    FNextTry = TClock::now() + FOptions.RetryAfter;
    FForGood = FForGood || ForGood;
    if (FFaulted) {
        std::lock_guard Lock(FMutex);
        FGaveUp = FForGood;
        return;
    }
    FFaulted = true;
    {
        std::lock_guard Lock(FMutex);
        FFigures.Storing = false;
        FGaveUp = FForGood;
    }
    FChanged.notify_all();
    // The texts of an opening name the path already.
    const bool Named = Reason.find(FPath) != std::string::npos;
    Say("Storing stopped: " + Reason + (Named ? "" : " (" + FPath + ")") + "; polling goes on");
}

bool TStoreWriter::WriteBatch()
{
    try {
        if (!FDb) {
            FDb = std::make_unique<TSqliteConnection>(OpenStoreFile(FPath, TStoreAccess::Write));
            FTables = std::make_unique<TTableWriter>(*FDb);
            Opened();
        } else if (IdentityOf(FPath) != FIdentity) {
            // SQLite would go on writing into the removed file's inode.
            Fault("the file was removed or replaced", true);
            return false;
        }
        FDb->Execute("BEGIN IMMEDIATE");
        for (const TQueued& Queued : FBatch)
            std::visit([this](const auto& Item) { FTables->Write(Item); }, Queued.Item);
        FDb->Execute("COMMIT");
    } catch (const EStoreError& Error) {
        if (FDb)
            FDb->Rollback();
        if (Error.IsBusy()) {
            std::this_thread::sleep_for(BusyPause);
        } else if (Error.Code() == SQLITE_READONLY_DBMOVED) {
            Fault("the file was removed or replaced", true);
        } else {
            // A full disk, a read-only file, a failing disk: tried again on a
            // new connection later. The texts of a failed reopening are not
            // repeated.
            Fault(Error.what(), false);
        }
        return false;
    }
    if (FFaulted) {
        FFaulted = false;
        Say("Storing again in " + FPath);
    }
    return true;
}

void TStoreWriter::Retain()
{
    if (!FDb)
        return;
    try {
        const int64_t Deleted =
            RetentionStep(*FDb, FOptions.Retention, NowUnixMs(), FOptions.RetentionStepRows);
        FNextRetention = TClock::now() + (Deleted >= FOptions.RetentionStepRows ? RetentionPause
                                                                                 : FOptions.RetentionEvery);
    } catch (const EStoreError& Error) {
        FNextRetention = TClock::now() + FOptions.RetentionEvery;
        if (!Error.IsBusy())
            Fault(Error.what(), Error.Code() == SQLITE_READONLY_DBMOVED);
    }
}

void TStoreWriter::Run()
{
    std::unique_lock Lock(FMutex);
    for (;;) {
        const auto Now = TClock::now();
        const bool CanWrite = !FForGood && (!FFaulted || Now >= FNextTry);
        if (FBatch.empty() && CanWrite) {
            while (!FQueue.empty() && FBatch.size() < FOptions.BatchLimit) {
                FBatch.push_back(std::move(FQueue.front()));
                FQueue.pop_front();
            }
        }
        if (!FBatch.empty() && CanWrite) {
            Lock.unlock();
            const bool Committed = WriteBatch();
            Lock.lock();
            if (Committed) {
                FFigures.Storing = true;
                FFigures.StoredThrough = FBatch.back().Number;
                for (const TQueued& Queued : FBatch) {
                    if (const auto* Reading = std::get_if<TStoredReading>(&Queued.Item)) {
                        ++FFigures.StoredReadings;
                        FFigures.LastStoredHostMs = Reading->HostMs;
                    } else {
                        ++FFigures.StoredEvents;
                    }
                }
                FBatch.clear();
                Lock.unlock();
                FChanged.notify_all();
                if (FOptions.Wake)
                    FOptions.Wake();
                Lock.lock();
            }
            continue;
        }
        if (FStop && ((FBatch.empty() && FQueue.empty()) || FFaulted || FForGood))
            break;
        if (!FFaulted && Now >= FNextRetention) {
            Lock.unlock();
            Retain();
            Lock.lock();
            continue;
        }
        // While faulted, new items wake the thread only once the next try is due.
        const auto Woken = [&] {
            return FStop || (!FForGood && !FQueue.empty() && (!FFaulted || TClock::now() >= FNextTry));
        };
        if (FForGood || (FFaulted && Now >= FNextTry))
            FChanged.wait(Lock, Woken);
        else
            FChanged.wait_until(Lock, FFaulted ? FNextTry : FNextRetention, Woken);
    }
}

}  // namespace zelvo
