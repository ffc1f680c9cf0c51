#pragma once
// TJournalPanel: the store's journal in a dock (View -> Journal), newest
// first, filtered by address, sensor, kind, time range and a search text
// (found in the state, detail or person as typed). It lists at most the
// newest ShownLimit events of the filter and says so when there are more.
// Export CSV... writes what is listed, in the columns of `journal --csv`.
// The list is read on a thread of its own (TJournalQuery), so that a search
// over a long journal never holds the window up. It follows the store: when
// the source sees new events, only the rows added since are read (by their
// ids, the same filter: a look at the key) and merged in, so a search is not
// run again at every new event; a hidden panel reads the list again when it
// is shown. What was selected stays selected.
//
// Without a store file, or with one the store refuses, the panel says why
// (and how a file comes about) in place of the list.

#include "store/store.h"
#include "ui/save_file_dialog.h"

#include <QDockWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

class QAbstractButton;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableView;

namespace zelvo {

class TJournalModel;
class TJournalQuery;
class TJournalSource;

class TJournalPanel : public QDockWidget {
    Q_OBJECT
public:
    inline static constexpr size_t ShownLimit = 10000;
    // The choices of the time range, in the order offered.
    enum TRange { rgLastDay, rgLastWeek, rgLastMonth, rgAll, rgBetween };
    // The kind filter's first entries, before one entry per kind.
    enum TKindChoice { kcAll, kcMaintenance, kcFirstKind };

    explicit TJournalPanel(TJournalSource& Source, QWidget* Parent = nullptr);

    // What the controls select, with relative ranges ending now.
    TJournalFilter Filter() const;
    // Reads the journal again with the filter; the list changes when the
    // answer comes.
    void Reload();
    // True while a Reload waits for its answer.
    bool Reading() const;
    // Merges in the events added since the list was read (Reload when the
    // file is not open).
    void TakeNew();

    // Writes the listed events to Path as CSV; raises naming the file.
    void ExportCsv(const QString& Path) const;
    // How the export's file is chosen: the desktop's dialog unless a test
    // sets another. Empty when cancelled.
    std::function<QString(const TSaveFileQuestion& Question)> AskSaveFile;

    // The address and sensor of the selected event, when it has both.
    std::optional<std::pair<uint8_t, uint8_t>> SelectedSensor() const;

    TJournalModel& Model() const { return *FModel; }
    QSpinBox& AddressFilter() const { return *FAddress; }  // 0: all
    QComboBox& SensorFilter() const { return *FSensor; }  // index 0: all, else the sensor
    QComboBox& KindFilter() const { return *FKind; }
    QComboBox& RangeFilter() const { return *FRange; }
    QDateTimeEdit& FromEdit() const { return *FFrom; }
    QDateTimeEdit& ToEdit() const { return *FTo; }
    QLineEdit& SearchEdit() const { return *FSearch; }
    QTableView& Table() const { return *FTable; }
    // The line above the list: how many are listed, or why none can be.
    QString StateText() const;
    QAbstractButton& RecordButton() const { return *FRecord; }
    QAbstractButton& IntervalsButton() const { return *FIntervals; }
    QAbstractButton& ExportButton() const { return *FExport; }

signals:
    void RecordRequested();
    void IntervalsRequested();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    // Lists Events (newest first), the selection kept; More: the filter
    // selects more than are listed.
    void Show(std::vector<TJournalEvent> Events, bool More);
    // How many are listed, or why none can be.
    void ShowCount();
    void Export();
    void ShowRangeEdits();

    TJournalSource& FSource;
    TJournalQuery* FQuery = nullptr;
    TJournalModel* FModel = nullptr;
    QSpinBox* FAddress = nullptr;
    QComboBox* FSensor = nullptr;
    QComboBox* FKind = nullptr;
    QComboBox* FRange = nullptr;
    QDateTimeEdit* FFrom = nullptr;
    QDateTimeEdit* FTo = nullptr;
    QLineEdit* FSearch = nullptr;
    QTableView* FTable = nullptr;
    QLabel* FState = nullptr;
    QAbstractButton* FRecord = nullptr;
    QAbstractButton* FIntervals = nullptr;
    QAbstractButton* FExport = nullptr;
    int64_t FListedThrough = 0;  // the newest id when the list was read
    bool FMore = false;
    bool FStale = false;  // new events came while hidden
    bool FTakeNewAfter = false;  // new events came while a Reload was read
};

}  // namespace zelvo
