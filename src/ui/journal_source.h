#pragma once
// TJournalSource: the viewer's own read connection to its store file, shared
// by the journal panel and the grid's maintenance marks. Every two seconds
// it looks at the file: whether it is there, the newest journal id and the
// sensors' due dates (small queries on the table's key and on the few
// sensors with an interval), and says what changed. So the panel and the
// grid show what any writer added, this viewer's own or a tool's on the same
// file, without reading the journal again while nothing is new.
//
// A file not there yet is opened once it appears. A file the store refuses
// (no database, another program's, a newer schema) keeps its reason; it is
// tried again at each look, so that a file put right is taken up.

#include "store/journal_event.h"
#include "store/store.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

class TJournalSource : public QObject {
    Q_OBJECT
public:
    enum class TState { NoPath, NoFile, Open, Refused };

    inline static constexpr int LookEveryMs = 2000;

    // Path is the store file; empty when no data folder is known.
    explicit TJournalSource(std::string Path, QObject* Parent = nullptr);
    ~TJournalSource() override;

    // Another file (the store setting changed): looked at at once.
    void SetPath(std::string Path);
    const std::string& Path() const { return FPath; }

    TState State() const { return FState; }
    // Why there is no journal to show; empty while the file is open.
    QString StateText() const;

    // Host time in ms since 1970 for what is due; the wall clock unless a
    // test sets another.
    void SetClock(std::function<int64_t()> Now);
    int64_t Now() const { return FNow(); }

    // Looks at the file now (the timer does every LookEveryMs).
    void Look();

    // The newest journal id as of the last look; -1 unless the file is open.
    int64_t NewestId() const { return FNewestId; }
    // The events the filter selects; none unless the file is open. A failed
    // query turns the state to Refused with its reason.
    std::vector<TJournalEvent> Events(const TJournalFilter& Filter);
    // The sensors with an interval and what is due, as of the last look.
    const std::vector<TSensorMaintenance>& Maintenance() const { return FMaintenance; }

    // A technician's record, written at once (the file is made when it is
    // not there yet); raises the store's error. Looks again afterwards, so
    // that the panel and the grid show it.
    TJournalEvent Record(TJournalEvent Event);
    // A sensor's interval of Kind in days; none removes it.
    void SetInterval(uint8_t Address, uint8_t Sensor, TJournalKind Kind, std::optional<double> Days);

signals:
    // The journal has new rows (or another file is shown).
    void EventsChanged();
    // What is due changed: an interval, a passed record, or time went by.
    void MaintenanceChanged();
    // The file appeared, went, or was refused.
    void StateChanged();
    // After every look, changed or not.
    void Looked();

private:
    void SetState(TState State, QString Reason = {});
    // The store for a write, opened (and made) when it is not open.
    TStore& WritableStore();

    std::string FPath;
    std::function<int64_t()> FNow;
    std::unique_ptr<TStore> FStore;
    TState FState = TState::NoFile;
    QString FReason;
    int64_t FNewestId = -1;
    std::vector<TSensorMaintenance> FMaintenance;
    QTimer FTimer;
};

}  // namespace zelvo
