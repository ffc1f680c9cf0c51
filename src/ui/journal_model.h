#pragma once
// TJournalModel: journal events as the panel lists them, newest first, one
// row each: time, address, sensor (1-8), relay (0-8), kind, state, detail
// (what it was before, why, a technician's note) and person. The kinds and
// states read as the tool prints them, so a row and `journal --csv` agree.

#include "store/journal_event.h"

#include <QAbstractTableModel>

#include <vector>

namespace zelvo {

class TJournalModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { colTime, colAddress, colSensor, colRelay, colKind, colState, colDetail, colPerson, colCount };

    using QAbstractTableModel::QAbstractTableModel;

    void SetEvents(std::vector<TJournalEvent> Events);
    // Inserts the events not listed yet where their time puts them, row by
    // row (views keep their selection and place), and drops the oldest
    // beyond Limit; true when any was dropped.
    bool Merge(const std::vector<TJournalEvent>& New, size_t Limit);
    const std::vector<TJournalEvent>& Events() const { return FEvents; }
    const TJournalEvent& Event(int Row) const { return FEvents[size_t(Row)]; }
    // The row of the event with Id; -1 when it is not listed.
    int RowOf(int64_t Id) const;

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

private:
    std::vector<TJournalEvent> FEvents;
};

// "2026-12-15 08:03:07", local time.
QString JournalTimeText(int64_t UnixMs);

}  // namespace zelvo
