/*
 * Table model over copies of traffic ring records. CatchUp copies records by sequence number, from
 * the first not yet taken up to the ring's next one, then trims to capacity and re-reads the
 * outcomes of the newest rows. data formats each cell through TrafficField and colours error rows.
 * Clear, SetCapacity and DropBeyond reset or trim the rows, always dropping the oldest first.
 */
#include "ui/traffic_model.h"

#include "traffic/traffic_format.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

namespace zelvo {

// Starts at the ring's next sequence, so records the ring held before construction are never
// shown. The capacity starts as the ring's capacity.
TTrafficModel::TTrafficModel(const TTrafficRing& Ring, QObject* Parent)
    : QAbstractTableModel(Parent), FRing(Ring), FNextSequence(Ring.NextSequence()), FCapacity(Ring.Capacity())
{
}

int TTrafficModel::rowCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TTrafficModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : static_cast<int>(tcCount);
}

QVariant TTrafficModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= rowCount() || Index.column() >= columnCount())
        return {};
    const TTrafficRecord& Row = Record(Index.row());
    const auto Column = static_cast<TTrafficColumn>(Index.column());
    switch (Role) {
    case Qt::DisplayRole:
        return QString::fromStdString(TrafficField(Row, Column));
    case Qt::ToolTipRole:
        // Only the data, raw and function columns get their text as a tooltip.
        if (Column == tcData || Column == tcRaw || Column == tcFunction)
            return QString::fromStdString(TrafficField(Row, Column));
        return {};
    case Qt::ForegroundRole:
        // Exception replies show orange; every other error shows red.
        if (IsError(Row.Outcome))
            return QBrush(Row.Outcome == toException ? QColor(230, 160, 40) : QColor(235, 80, 70));
        return {};
    case Qt::TextAlignmentRole:
        if (Column == tcAddress || Column == tcLength || Column == tcResponseTime || Column == tcRetry)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant TTrafficModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Role != Qt::DisplayRole || Orientation != Qt::Horizontal || Section < 0 || Section >= tcCount)
        return {};
    const std::string_view Title = TrafficColumnTitles[static_cast<size_t>(Section)];
    return QString::fromUtf8(Title.data(), static_cast<qsizetype>(Title.size()));
}

int TTrafficModel::CatchUp()
{
    // Returns before FNextSequence moves, so resuming takes everything the ring still holds.
    if (FPaused)
        return 0;
    // What the ring dropped meanwhile is gone; start at its oldest.
    const uint64_t From = std::max(FNextSequence, FRing.FirstSequence());
    const uint64_t To = FRing.NextSequence();
    FNextSequence = To;
    // Only the newest Capacity of them would stay.
    const uint64_t Taken = std::min<uint64_t>(To - From, FCapacity);
    if (Taken > 0) {
        // Trims before inserting so the total never exceeds the capacity and the old rows leave in
        // one removal.
        DropBeyond(FCapacity - static_cast<size_t>(Taken));
        const int First = rowCount();
        beginInsertRows({}, First, First + static_cast<int>(Taken) - 1);
        for (uint64_t Sequence = To - Taken; Sequence < To; ++Sequence) {
            FRows.push_back(*FRing.Find(Sequence));
            // Sticky: once any row has had an MBAP header the flag stays set, even through Clear.
            FHasMbap = FHasMbap || FRows.back().Mbap.has_value();
        }
        endInsertRows();
    }
    // Outcomes can change after the row came (the client's verdict on a
    // reply): the newest rows are looked at again.
    const int Recent = std::min(rowCount(), 8);
    for (int Row = rowCount() - Recent; Row < rowCount(); ++Row) {
        // A record the ring has since dropped gives null and its row stays as it is.
        if (const TTrafficRecord* Current = FRing.Find(FRows[static_cast<size_t>(Row)].Sequence);
            Current && Current->Outcome != FRows[static_cast<size_t>(Row)].Outcome) {
            FRows[static_cast<size_t>(Row)].Outcome = Current->Outcome;
            emit dataChanged(index(Row, 0), index(Row, tcCount - 1));
        }
    }
    return static_cast<int>(Taken);
}

void TTrafficModel::Clear()
{
    beginResetModel();
    // Swapping with an empty deque also releases its storage.
    std::deque<TTrafficRecord>().swap(FRows);
    // Skips the records already in the ring so they are not taken again.
    FNextSequence = FRing.NextSequence();
    endResetModel();
}

void TTrafficModel::SetCapacity(size_t Value)
{
    // A capacity of 0 becomes 1.
    FCapacity = std::max<size_t>(Value, 1);
    DropBeyond(FCapacity);
}

void TTrafficModel::DropBeyond(size_t Count)
{
    if (FRows.size() <= Count)
        return;
    // Example: 1200 rows trimmed to 1000 removes rows 0 to 199 in one batch.
    const int Dropped = static_cast<int>(FRows.size() - Count);
    beginRemoveRows({}, 0, Dropped - 1);
    FRows.erase(FRows.begin(), FRows.begin() + Dropped);
    endRemoveRows();
}

}  // namespace zelvo
