/*
 * Holds journal events in a vector kept newest first and presents them to Qt views as a flat table
 * of eight columns. SetEvents replaces the whole list with a model reset. Merge inserts events one
 * row at a time and trims the tail, so views keep their selection and scroll position. RowOf maps
 * an event id back to its row. The data method shows an absent sensor or relay as an empty cell
 * and an absent address as "line".
 */
#include "ui/journal_model.h"

#include "common/time_formats.h"
#include "store/stored_reading.h"

#include <algorithm>

namespace zelvo {

namespace {

// An absent sensor or relay leaves the cell empty instead of showing 0.
QVariant OptionalNumber(const std::optional<uint8_t>& Value)
{
    return Value ? QVariant(int(*Value)) : QVariant();
}

}  // namespace

QString JournalTimeText(int64_t UnixMs)
{
    // The milliseconds are the file's; people read seconds.
    return QString::fromStdString(LocalDateTimeText(SystemTimeOfUnixMs(UnixMs))).left(19);
}

void TJournalModel::SetEvents(std::vector<TJournalEvent> Events)
{
    // A reset rather than row signals, so views lose their selection; TJournalPanel::Show restores
    // it by id afterwards.
    beginResetModel();
    FEvents = std::move(Events);
    endResetModel();
}

bool TJournalModel::Merge(const std::vector<TJournalEvent>& New, size_t Limit)
{
    // Newest first: later time first, and of one time the later row.
    const auto Before = [](const TJournalEvent& A, const TJournalEvent& B) {
        // Ties on time are broken by id, so each event has one place: with equal TimeMs, id 12
        // sorts before id 9.
        return A.TimeMs != B.TimeMs ? A.TimeMs > B.TimeMs : A.Id > B.Id;
    };
    for (const TJournalEvent& Event : New) {
        // An event already listed is skipped, so merging the same batch twice adds nothing; each
        // check is a linear scan of the listed rows.
        if (RowOf(Event.Id) >= 0)
            continue;
        // upper_bound with the newest-first comparator finds the first row that sorts after the
        // event. Example: with rows at times 30, 20 and 10, an event at 25 goes in at row 1.
        const int Row = int(std::upper_bound(FEvents.begin(), FEvents.end(), Event, Before) - FEvents.begin());
        beginInsertRows({}, Row, Row);
        FEvents.insert(FEvents.begin() + Row, Event);
        endInsertRows();
    }
    // Drops rows from Limit to the end, which are the oldest. With Limit 3 and 5 rows, rows 3 and
    // 4 go and the method returns true.
    if (FEvents.size() <= Limit)
        return false;
    beginRemoveRows({}, int(Limit), int(FEvents.size()) - 1);
    FEvents.resize(Limit);
    endRemoveRows();
    return true;
}

int TJournalModel::RowOf(int64_t Id) const
{
    for (size_t Row = 0; Row < FEvents.size(); ++Row)
        if (FEvents[Row].Id == Id)
            return int(Row);
    return -1;
}

int TJournalModel::rowCount(const QModelIndex& Parent) const
{
    // A flat table: only the invisible root has rows.
    return Parent.isValid() ? 0 : int(FEvents.size());
}

int TJournalModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : colCount;
}

QVariant TJournalModel::data(const QModelIndex& Index, int Role) const
{
    // Guards against an index beyond the rows currently held.
    if (!Index.isValid() || Index.row() >= rowCount())
        return {};
    const TJournalEvent& Item = FEvents[size_t(Index.row())];
    // Right-aligns the numeric columns by range, which relies on colAddress, colSensor and
    // colRelay staying adjacent in TColumn.
    if (Role == Qt::TextAlignmentRole && Index.column() >= colAddress && Index.column() <= colRelay)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    // A tooltip shows the same value as its cell, except for a line-wide event, whose tooltip is a
    // longer explanation.
    if (Role != Qt::DisplayRole && Role != Qt::ToolTipRole)
        return {};
    switch (Index.column()) {
    case colTime:
        return JournalTimeText(Item.TimeMs);
    case colAddress:
        if (!Item.Address)
            return Role == Qt::DisplayRole ? tr("line") : tr("The line itself, not one device");
        return int(*Item.Address);
    case colSensor:
        return OptionalNumber(Item.Sensor);
    case colRelay:
        return OptionalNumber(Item.Relay);
    case colKind:
        return QString::fromUtf8(JournalKindName(Item.Kind));
    case colState:
        return QString::fromStdString(Item.State);
    case colDetail:
        return QString::fromStdString(Item.Detail);
    case colPerson:
        return QString::fromStdString(Item.Person);
    default:
        return {};
    }
}

QVariant TJournalModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    // Only column titles are given; row headers get nothing.
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return {};
    switch (Section) {
    case colTime: return tr("Time");
    case colAddress: return tr("Address");
    case colSensor: return tr("Sensor");
    case colRelay: return tr("Relay");
    case colKind: return tr("Kind");
    case colState: return tr("State");
    case colDetail: return tr("Detail / note");
    case colPerson: return tr("Person");
    default: return {};
    }
}

}  // namespace zelvo
