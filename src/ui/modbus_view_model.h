#pragma once
// TModbusViewModel: the grid's 32 x 10 cells as a Qt table model. It keeps
// the last reading it was handed, and every cell of what was read is drawn
// from that value; the link settings are asked from the view's device
// component when Qt asks for them, which is when a cell is painted. To tell
// its views what changed it keeps what each cell showed at the last refresh.

#include "ui/grid_reading.h"
#include "ui/modbus_view_shown.h"

#include <QAbstractTableModel>

namespace zelvo {

class TModbusView;
struct TSensorMark;

class TModbusViewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TModbusViewModel(TModbusView& View);

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

    // Compares what every cell shows now with what it showed at the last
    // refresh and emits dataChanged for the cells that differ, nothing when
    // none does; whatever changed the device component or the view.
    void Refresh();
    // What every cell shows now.
    TGridShown Shown() const;

    // What was read, as handed to the grid.
    const TGridReading& Reading() const { return FReading; }
    TGridReading& Reading() { return FReading; }

private:
    // The cell's picture: the lamp as the view's link state has it, else
    // the device component's.
    int32_t ImageAt(int Row, int Column) const;
    // The maintenance mark over a sensor's cell; null for none.
    const TSensorMark* MarkAt(int Row, int Column) const;

    TModbusView& FView;
    TGridReading FReading;
    TGridShown FShown;
};

}  // namespace zelvo
