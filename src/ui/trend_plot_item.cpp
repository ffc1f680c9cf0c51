/*
 * Paints one sensor's decimated columns inside the plot area given by SetArea, scaled by the
 * column count and value range given by SetColumns. paint draws three layers clipped to the area:
 * shaded gaps, then bars from lowest to highest reading joined between columns with no break, then
 * status marks. ColumnX and ValueY map column indices and values into scene coordinates for all
 * three layers.
 */
#include "ui/trend_plot_item.h"

#include "device/image_indices.h"
#include "device/sensor_state.h"

#include <QPainter>
#include <QString>

#include <algorithm>

namespace zelvo {

namespace {

const QColor LineColor{0x4F, 0xC3, 0xF7};
// Translucent, so the plot plate and grid show through the gap.
const QColor GapColor{0x80, 0x80, 0x80, 0x40};
const QColor OkMarkColor{0x4C, 0xAF, 0x50};
const QColor WarmupMarkColor{0xFF, 0xB3, 0x00};
const QColor FaultMarkColor{0xE5, 0x39, 0x35};
const QColor UnknownMarkColor{0x9E, 0x9E, 0x9E};
// A status mark is named beside it on charts at least this wide.
constexpr double LabelledMarksWidth = 500;

// Chooses by the status's image index; any other index is grey.
QColor MarkColor(uint8_t Status)
{
    switch (SensorStateImage(Status)) {
    case ImageOkButton: return OkMarkColor;
    case ImageItemEnable: return WarmupMarkColor;
    case ImageStop: return FaultMarkColor;
    default: return UnknownMarkColor;
    }
}

}  // namespace

TTrendPlotItem::TTrendPlotItem(QGraphicsItem* Parent) : QGraphicsItem(Parent)
{
    // Takes no mouse buttons, so presses reach the chart view's handlers.
    setAcceptedMouseButtons(Qt::NoButton);
}

void TTrendPlotItem::SetArea(const QRectF& Area)
{
    // Called before FArea changes, because boundingRect returns FArea.
    prepareGeometryChange();
    FArea = Area;
}

void TTrendPlotItem::SetColumns(std::vector<TTrendColumn> Columns, int32_t ColumnCount, double YMin, double YMax)
{
    FColumns = std::move(Columns);
    FColumnCount = std::max(1, ColumnCount);
    FYMin = YMin;
    // A range that is not rising becomes one unit wide, so ValueY never divides by zero.
    FYMax = YMax > YMin ? YMax : YMin + 1;
    update();
}

double TTrendPlotItem::ColumnX(int32_t Column) const
{
    // E.g. 100 columns over a 400 px area at left 50: column 0 lies at 52, column 99 at 448.
    return FArea.left() + (Column + 0.5) * FArea.width() / FColumnCount;
}

double TTrendPlotItem::ValueY(double Value) const
{
    // YMin maps to the bottom edge, YMax to the top.
    return FArea.bottom() - (Value - FYMin) / (FYMax - FYMin) * FArea.height();
}

void TTrendPlotItem::paint(QPainter* Painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (FColumns.empty() || FArea.isEmpty())
        return;
    Painter->save();
    Painter->setClipRect(FArea);

    // Gaps first, under the line: from the last reading before to the first after.
    Painter->setPen(Qt::NoPen);
    Painter->setBrush(GapColor);
    for (size_t i = 1; i < FColumns.size(); ++i)
        if (FColumns[i].BreakBefore) {
            const double Left = ColumnX(FColumns[i - 1].Column), Right = ColumnX(FColumns[i].Column);
            // Gaps narrower than 1.5 px are not shaded; the shade keeps 0.5 px off each column
            // centre.
            if (Right - Left > 1.5)
                Painter->drawRect(QRectF(Left + 0.5, FArea.top(), Right - Left - 1, FArea.height()));
        }

    QVector<QLineF> Lines;
    Lines.reserve(int(2 * FColumns.size()));
    for (size_t i = 0; i < FColumns.size(); ++i) {
        const TTrendColumn& Column = FColumns[i];
        const double X = ColumnX(Column.Column);
        if (i > 0 && !Column.BreakBefore)
            Lines.append(QLineF(ColumnX(FColumns[i - 1].Column), ValueY(FColumns[i - 1].Last), X, ValueY(Column.First)));
        if (Column.Max > Column.Min)
            Lines.append(QLineF(X, ValueY(Column.Min), X, ValueY(Column.Max)));
        else if (i + 1 == FColumns.size() || FColumns[i + 1].BreakBefore)
            Lines.append(QLineF(X - 1, ValueY(Column.Min), X + 1, ValueY(Column.Min)));  // a lone reading
    }
    Painter->setRenderHint(QPainter::Antialiasing, true);
    Painter->setPen(QPen(LineColor, 1.5));
    Painter->drawLines(Lines);

    // Status changes: a thin line down the plot and a triangle at its top in
    // the colour of the new state.
    for (const TTrendColumn& Column : FColumns) {
        if (!Column.StatusChange)
            continue;
        const QColor Color = MarkColor(Column.Status);
        const double X = ColumnX(Column.Column);
        Painter->setPen(QPen(Color, 1, Qt::DashLine));
        Painter->drawLine(QPointF(X, FArea.top()), QPointF(X, FArea.bottom()));
        Painter->setPen(Qt::NoPen);
        Painter->setBrush(Color);
        const QPointF Triangle[] = {{X - 5, FArea.top()}, {X + 5, FArea.top()}, {X, FArea.top() + 7}};
        Painter->drawPolygon(Triangle, 3);
        // Status names are written only on charts at least 500 px wide.
        if (FArea.width() >= LabelledMarksWidth) {
            Painter->setPen(Color);
            Painter->drawText(QPointF(X + 7, FArea.top() + 10), QString::fromUtf8(SensorStateText(Column.Status)));
        }
    }
    Painter->restore();
}

}  // namespace zelvo
