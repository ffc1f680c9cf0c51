#pragma once
// TModbusViewModel: the grid's 32 x 10 cells as a Qt table model. It keeps
// nothing: every text and image is asked from the view's device component
// when Qt asks for it, which is when a cell is painted.

#include <QAbstractTableModel>

namespace zelvo {

class TModbusView;

class TModbusViewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TModbusViewModel(TModbusView& View);

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

private:
    TModbusView& FView;
};

}  // namespace zelvo
