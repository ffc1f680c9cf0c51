/*
 * Keeps one read connection to the store file and looks at it on a timer: each look checks whether
 * the file is there, opens it when needed, reads the newest journal id and the sensors'
 * maintenance, emits a signal for each of those that changed, and then emits Looked. The store
 * pointer, the state with its reason, the newest id and the last maintenance list are shared by
 * Look, SetState, Events and the two writers. SetState drops the store for every state but Open,
 * so Events finds a store only after a look that succeeded. Record and SetInterval open the store
 * for writing, which makes the file, and then look again at once instead of waiting for the timer.
 */
#include "ui/journal_source.h"

#include "store/sqlite_connection.h"
#include "store/store_location.h"
#include "store/stored_reading.h"

#include <chrono>
#include <filesystem>
#include <system_error>

namespace zelvo {

namespace {

// Compares item by item in order, so the same items in another order count as a change. A due date
// moved only by time going by also counts, and that raises MaintenanceChanged.
bool SameMaintenance(const std::vector<TSensorMaintenance>& A, const std::vector<TSensorMaintenance>& B)
{
    if (A.size() != B.size())
        return false;
    for (size_t i = 0; i < A.size(); ++i) {
        const TSensorMaintenance& X = A[i];
        const TSensorMaintenance& Y = B[i];
        if (X.Address != Y.Address || X.Sensor != Y.Sensor || X.Kind != Y.Kind || X.IntervalDays != Y.IntervalDays ||
            X.LastPassedMs != Y.LastPassedMs || X.Due.State != Y.Due.State || X.Due.DueMs != Y.Due.DueMs)
            return false;
    }
    return true;
}

// An error from the filesystem query counts as there. Look then tries to open the file and shows
// the store's own message instead of calling the file missing.
bool FileThere(const std::string& Path)
{
    std::error_code Unknown;
    // A path that cannot even be looked at is left to the store to name.
    return std::filesystem::exists(Path, Unknown) || Unknown;
}

}  // namespace

// The default clock gives wall time as Unix milliseconds; SetClock replaces it.
TJournalSource::TJournalSource(std::string Path, QObject* Parent)
    : QObject(Parent), FPath(std::move(Path)),
      FNow([] { return UnixMsOf(std::chrono::system_clock::now()); })
{
    connect(&FTimer, &QTimer::timeout, this, [this] { Look(); });
    FTimer.start(LookEveryMs);
    // The first look runs before anyone can connect, so its signals reach no listener; owners read
    // State(), NewestId() and Maintenance() after construction instead.
    Look();
}

TJournalSource::~TJournalSource() = default;

void TJournalSource::SetPath(std::string Path)
{
    // The same path again does nothing, so a repeated setting neither reopens the store nor emits.
    if (Path == FPath)
        return;
    FPath = std::move(Path);
    FStore.reset();
    // The look below then compares against -1, so it emits EventsChanged whenever the new file
    // reports any newest id, even one equal to the old file's.
    FNewestId = -1;
    Look();
}

void TJournalSource::SetClock(std::function<int64_t()> Now)
{
    FNow = std::move(Now);
}

// Open gives an empty text; Refused gives the store's message kept by SetState.
QString TJournalSource::StateText() const
{
    switch (FState) {
    case TState::NoPath:
        return tr("No store file: neither $XDG_DATA_HOME nor $HOME is set, and the settings file names none "
                  "(File in section [Store]).");
    case TState::NoFile:
        return tr("No store file yet: %1 does not exist. It is made when readings are first stored there, or "
                  "when you record a bump test or calibration (Record bump test / calibration...).")
            .arg(QString::fromStdString(FPath));
    case TState::Refused:
        return FReason;
    case TState::Open:
        break;
    }
    return {};
}

void TJournalSource::SetState(TState State, QString Reason)
{
    // The store is dropped before the unchanged check, so a repeated NoFile or Refused still
    // closes a store opened in the meantime.
    if (State != TState::Open)
        FStore.reset();
    // A new reason with the same state still emits StateChanged.
    if (State == FState && Reason == FReason)
        return;
    FState = State;
    FReason = std::move(Reason);
    emit StateChanged();
}

void TJournalSource::Look()
{
    // Newest and Due start as -1 and empty, so any branch that does not open the file reports no
    // events and no maintenance. Example: the file is deleted while open; the store is dropped,
    // the state becomes NoFile, -1 differs from the old id so EventsChanged fires, and the emptied
    // list fires MaintenanceChanged.
    const int64_t WasNewest = FNewestId;
    std::vector<TSensorMaintenance> Due;
    int64_t Newest = -1;
    // SQLite would go on reading a removed file through the open descriptor.
    if (FStore && !FileThere(FPath))
        FStore.reset();
    if (FPath.empty()) {
        SetState(TState::NoPath);
    } else if (!FStore && !FileThere(FPath)) {
        SetState(TState::NoFile);
    } else {
        try {
            // Opened without the create flag that WritableStore uses, so a look never makes a
            // file. A failure to open and a failing query both land in the catch.
            if (!FStore)
                FStore = std::make_unique<TStore>(FPath);
            Newest = FStore->NewestEventId();
            Due = FStore->Maintenance(Now());
            SetState(TState::Open);
        } catch (const std::exception& E) {
            // Removed while open, or never ours: said as the store says it.
            SetState(FileThere(FPath) ? TState::Refused : TState::NoFile, QString::fromStdString(E.what()));
        }
    }
    // Set on every branch, so NewestId() is -1 unless this look opened the file.
    FNewestId = Newest;
    if (Newest != WasNewest)
        emit EventsChanged();
    if (!SameMaintenance(Due, FMaintenance)) {
        FMaintenance = std::move(Due);
        emit MaintenanceChanged();
    }
    emit Looked();
}

std::vector<TJournalEvent> TJournalSource::Events(const TJournalFilter& Filter)
{
    // FState is not checked here: the store kept from the last good look is queried directly.
    if (!FStore)
        return {};
    try {
        return FStore->Journal(Filter);
    } catch (const std::exception& E) {
        // Refused also drops the store, so later calls return nothing until a look opens it again.
        SetState(TState::Refused, QString::fromStdString(E.what()));
        return {};
    }
}

TStore& TJournalSource::WritableStore()
{
    if (!FStore) {
        // The default file's folder may not be there yet; a named file's
        // folder is the user's to make.
        if (FPath == DefaultStorePath())
            MakeStoreFolder(FPath);
        // Opened with TCreate::Yes, so a missing file is made. The next look then finds the file
        // there and keeps using this store.
        FStore = std::make_unique<TStore>(FPath, TStore::TCreate::Yes);
    }
    return *FStore;
}

TJournalEvent TJournalSource::Record(TJournalEvent Event)
{
    // An empty path throws the text of the current state as EStoreError. Errors from opening or
    // from AddEvent reach the caller unchanged.
    if (FPath.empty())
        throw EStoreError(StateText().toStdString());
    // The event comes back as the store returns it. The look after it emits the changes before the
    // event is handed back.
    Event = WritableStore().AddEvent(std::move(Event));
    Look();
    return Event;
}

void TJournalSource::SetInterval(uint8_t Address, uint8_t Sensor, TJournalKind Kind, std::optional<double> Days)
{
    // Same guard as Record. The look afterwards picks up the new interval in Maintenance() and the
    // grid's marks.
    if (FPath.empty())
        throw EStoreError(StateText().toStdString());
    WritableStore().SetInterval(Address, Sensor, Kind, Days);
    Look();
}

}  // namespace zelvo
