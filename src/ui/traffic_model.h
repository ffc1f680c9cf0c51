#pragma once
// TTrafficModel: the traffic panel's rows, one per traffic record. It copies
// records from the ring in batches (CatchUp, driven by the panel's timer),
// so the link never waits for the view and a burst of frames costs one
// insertion; it keeps at most its capacity of rows, dropping the oldest in
// one batch too. While paused it takes nothing; CatchUp afterwards takes
// what the ring still holds.

#include "traffic/traffic_ring.h"

#include <QAbstractTableModel>

#include <cstddef>
#include <cstdint>
#include <deque>

namespace zelvo {

class TTrafficModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TTrafficModel(const TTrafficRing& Ring, QObject* Parent = nullptr);

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

    // Appends the records the ring got since the last call, then drops the
    // oldest rows beyond the capacity. Returns the count of rows appended.
    int CatchUp();
    bool Paused() const { return FPaused; }
    // Whether any row taken so far came under an MBAP header.
    bool HasMbap() const { return FHasMbap; }
    void SetPaused(bool Value) { FPaused = Value; }
    // Removes every row; records that came before are not shown again.
    void Clear();
    size_t Capacity() const { return FCapacity; }
    // At least 1; drops the oldest rows beyond it at once.
    void SetCapacity(size_t Value);

    const TTrafficRecord& Record(int Row) const { return FRows[static_cast<size_t>(Row)]; }

private:
    void DropBeyond(size_t Count);

    const TTrafficRing& FRing;
    std::deque<TTrafficRecord> FRows;
    uint64_t FNextSequence = 0;  // the first record not yet taken
    size_t FCapacity;
    bool FPaused = false;
    bool FHasMbap = false;
};

}  // namespace zelvo
