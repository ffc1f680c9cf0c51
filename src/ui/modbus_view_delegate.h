#pragma once
// TModbusViewDelegate: draws the grid's cells (regular font, then the relay,
// timer and flow graphics of column 1 and the button faces of column 2 on
// top) and runs the in-place editors through one TModbusExEditLink per edit.

#include "store/maintenance_due.h"

#include <QStyledItemDelegate>

#include <map>
#include <memory>

class QPainter;

namespace zelvo {

class TModbusEditLink;
class TModbusView;

class TModbusViewDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TModbusViewDelegate(TModbusView& View);
    ~TModbusViewDelegate() override;

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;

    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
    void destroyEditor(QWidget* Editor, const QModelIndex& Index) const override;
    void setEditorData(QWidget* Editor, const QModelIndex& Index) const override;
    void setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const override;
    void updateEditorGeometry(QWidget* Editor, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;

    // The most recent editor still open and its edit link, if any.
    QWidget* CurrentEditor() const;
    TModbusEditLink* CurrentLink() const;

protected:
    void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override;
    bool eventFilter(QObject* Object, QEvent* Event) override;

    // Draws over the cell after it was painted normally.
    virtual void AfterCellPaint(QPainter& Painter, int32_t Row, int32_t Column, const QRect& CellRect) const;

private:
    void PaintSlots(QPainter& Painter, const QRect& Cell, bool Timers) const;
    void PaintFlow(QPainter& Painter, const QRect& Cell) const;
    void PaintButton(QPainter& Painter, int32_t Row, const QRect& Cell) const;
    // The frame around the cell the keyboard is on.
    void PaintCurrentCell(QPainter& Painter, const QRect& Cell) const;
    void PaintSensorMark(QPainter& Painter, TMaintenanceState State, const QRect& Cell) const;
    TModbusEditLink* LinkOf(const QObject* Editor) const;

    TModbusView& FView;
    // One link per open editor; created by createEditor, released with it.
    mutable std::map<const QObject*, std::unique_ptr<TModbusEditLink>> FLinks;
    mutable QWidget* FCurrentEditor = nullptr;
};

}  // namespace zelvo
