#pragma once
// TTrendPlotItem: draws one sensor's decimated readings inside a chart's plot
// area: per pixel column a bar from the lowest to the highest reading, joined
// to its neighbours unless a gap lies between them; gaps shaded; a mark where
// the sensor's status changed. Qt Charts' own line series cannot leave gaps
// (it skips what is no number and joins across), so the line is drawn here
// and the chart gives axes, frame and plot area.

#include "recording/trend_decimation.h"

#include <QGraphicsItem>
#include <QRectF>

#include <vector>

namespace zelvo {

class TTrendPlotItem : public QGraphicsItem {
public:
    explicit TTrendPlotItem(QGraphicsItem* Parent = nullptr);

    // The plot area in scene coordinates.
    void SetArea(const QRectF& Area);
    // The columns of a decimation over ColumnCount columns, drawn against
    // values YMin (bottom) to YMax (top).
    void SetColumns(std::vector<TTrendColumn> Columns, int32_t ColumnCount, double YMin, double YMax);
    const std::vector<TTrendColumn>& Columns() const { return FColumns; }

    QRectF boundingRect() const override { return FArea; }
    void paint(QPainter* Painter, const QStyleOptionGraphicsItem* Option, QWidget* Widget) override;

    // The x of a column's centre and the y of a value, in scene coordinates.
    double ColumnX(int32_t Column) const;
    double ValueY(double Value) const;

private:
    QRectF FArea;
    std::vector<TTrendColumn> FColumns;
    int32_t FColumnCount = 1;
    double FYMin = 0;
    double FYMax = 1;
};

}  // namespace zelvo
