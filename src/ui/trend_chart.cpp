/*
 * Draws one sensor's trend in a Qt chart view. Redraw reads the shared window's range from the
 * injected clock, sets the time axis, value axis and title, and cuts the store into one column per
 * plot-area pixel. It hands those columns and the value range to a TTrendPlotItem, which paints
 * over the plot area. Wheel, drag and double click change the shared TTrendWindow and emit
 * WindowChanged so the owner redraws every chart. A single click waits on a timer until no double
 * click can follow it, and a flag stops Redraw from re-entering itself while the axes move the
 * plot area.
 */
#include "ui/trend_chart.h"

#include "recording/trend_point_text.h"
#include "ui/trend_plot_item.h"

#include <QApplication>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPen>
#include <QToolTip>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

// A drag shorter than this is a click.
constexpr int DragThreshold = 4;
// One notch of the wheel zooms by this much.
constexpr double ZoomPerNotch = 0.8;

// Picks the time label format from the span shown: seconds up to 15 minutes, minutes up to 36
// hours, day and time up to 10 days, day and month up to 100 days, then with the year; e.g. a 1 h
// span (3 600 000 ms) gets "hh:mm".
QString TimeFormatFor(int64_t SpanMs)
{
    if (SpanMs <= 15 * 60 * 1000)
        return QStringLiteral("hh:mm:ss");
    if (SpanMs <= 36 * 60 * 60 * 1000)
        return QStringLiteral("hh:mm");
    // The LL suffix makes these products 64-bit; at 100 days the product would no longer fit a
    // 32-bit int.
    if (SpanMs <= 10LL * 24 * 60 * 60 * 1000)
        return QStringLiteral("dd.MM. hh:mm");
    if (SpanMs <= 100LL * 24 * 60 * 60 * 1000)
        return QStringLiteral("dd.MM.");
    return QStringLiteral("dd.MM.yy");
}

// As many decimals as the step between value labels needs, so that a label
// is never longer than it has to be (a long one is cut to "…").
QString ValueLabelFormat(double Min, double Max, int TickCount)
{
    // The step between neighbouring labels; with one tick or fewer the whole range counts as the
    // step, e.g. 0..10 over 5 ticks gives 2.5.
    const double Step = TickCount > 1 ? (Max - Min) / (TickCount - 1) : Max - Min;
    int Decimals = 0;
    // Tries 0 to 3 decimals and stops at the first where the scaled step is whole within a
    // relative tolerance: 2.5 is not whole, 25 is, so one decimal. If none fits, or the step is
    // zero or negative, the result is 4.
    while (Decimals < 4) {
        const double Scaled = Step * std::pow(10.0, Decimals);
        if (Step > 0 && std::abs(Scaled - std::round(Scaled)) < 1e-6 * std::max(1.0, Scaled))
            break;
        ++Decimals;
    }
    // A printf-style format such as "%.1f", as QValueAxis::setLabelFormat takes it.
    return QStringLiteral("%.%1f").arg(Decimals);
}

// Time labels at least two label widths apart, so that none runs into the
// next (the first label is moved inwards when it would stick out).
int TimeTickCount(const QFont& LabelFont, const QString& Format, double PlotWidth)
{
    // Measures one fixed sample time written in Format with the label font.
    const int LabelWidth = QFontMetrics(LabelFont).horizontalAdvance(QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58)).toString(Format));
    // One tick per two label widths, plus one, kept to 2..9; e.g. a 300 px plot with 50 px labels
    // gives 300 / 100 + 1 = 4 ticks.
    const int Ticks = static_cast<int>(PlotWidth / (2.0 * std::max(LabelWidth, 1))) + 1;
    return std::clamp(Ticks, 2, 9);
}

// Dark when the window colour's lightness is below 128, the middle of 0..255.
bool IsDark(const QPalette& Palette)
{
    return Palette.color(QPalette::Window).lightness() < 128;
}

}  // namespace

// Store is held by pointer so SetStore can swap it; Window and the clock are shared with the panel
// and its other charts.
TTrendChart::TTrendChart(const TTrendStore& Store, TTrendWindow& Window, std::function<int64_t()> Now,
                         QWidget* Parent)
    : QChartView(Parent), FStore(&Store), FWindow(Window), FNow(std::move(Now)),
      FValueAxis(new QValueAxis), FTimeAxis(new QDateTimeAxis)
{
    auto* Chart = new QChart;
    Chart->legend()->hide();
    Chart->setMargins(QMargins(4, 4, 8, 4));
    Chart->addAxis(FTimeAxis, Qt::AlignBottom);
    Chart->addAxis(FValueAxis, Qt::AlignLeft);
    // Starting tick counts only; Redraw and resizeEvent replace them.
    FTimeAxis->setTickCount(4);
    FValueAxis->setTickCount(5);
    setChart(Chart);
    // Runs after both axes exist and are added, because it styles them.
    ApplyLook();
    setRenderHint(QPainter::Antialiasing);
    setMouseTracking(true);
    setMinimumSize(200, 150);

    // A child of the chart, so it sits in the chart's scene; the Z value of 10 stacks it above the
    // chart's items of lower Z.
    FPlot = new TTrendPlotItem(Chart);
    FPlot->setZValue(10);
    // Any move of the plot area, from a resize or from wider axis labels, redraws so that columns
    // match pixels again.
    connect(Chart, &QChart::plotAreaChanged, this, [this] { Redraw(); });

    FClickTimer.setSingleShot(true);
    // The timer runs for the system's double-click interval; mouseDoubleClickEvent stops it, so
    // Clicked is emitted only for a click that no second click follows.
    FClickTimer.setInterval(QApplication::doubleClickInterval());
    connect(&FClickTimer, &QTimer::timeout, this, [this] { emit Clicked(FSensor); });
    // Draws once at once through SetSensor.
    SetSensor(0);
}

void TTrendChart::ApplyLook()
{
    // The chart's own themes bring their own plates and colours; the
    // window's palette decides instead, so the charts match either look.
    const QPalette& Colours = palette();
    QChart& Chart = *chart();
    // Set first, so that the brushes, pens and fonts set after it are the ones that stay.
    Chart.setTheme(IsDark(Colours) ? QChart::ChartThemeDark : QChart::ChartThemeLight);
    Chart.setBackgroundRoundness(0);
    Chart.setBackgroundBrush(Colours.color(QPalette::Window));
    Chart.setBackgroundPen(Qt::NoPen);
    Chart.setPlotAreaBackgroundBrush(Colours.color(QPalette::Base));
    Chart.setPlotAreaBackgroundPen(QPen(Colours.color(QPalette::Mid)));
    Chart.setPlotAreaBackgroundVisible(true);
    Chart.setTitleBrush(Colours.color(QPalette::WindowText));
    QFont Title = font();
    Chart.setTitleFont(Title);
    QFont Small = font();
    // Axis text is 85 % of the widget font, e.g. 10 pt becomes 8.5 pt.
    Small.setPointSizeF(Small.pointSizeF() * 0.85);
    QColor Grid = Colours.color(QPalette::Text);
    // Grid lines in the text colour at alpha 40 of 255, so they stay faint on a light or a dark
    // palette.
    Grid.setAlpha(40);
    for (QAbstractAxis* Axis : {static_cast<QAbstractAxis*>(FTimeAxis), static_cast<QAbstractAxis*>(FValueAxis)}) {
        Axis->setLabelsFont(Small);
        Axis->setTitleFont(Small);
        Axis->setLabelsBrush(Colours.color(QPalette::Text));
        Axis->setTitleBrush(Colours.color(QPalette::Text));
        Axis->setLinePenColor(Colours.color(QPalette::Mid));
        Axis->setGridLineColor(Grid);
    }
}

void TTrendChart::changeEvent(QEvent* Event)
{
    QChartView::changeEvent(Event);
    // View -> Theme at run time, or the theme read after the chart was made.
    if (Event->type() == QEvent::PaletteChange || Event->type() == QEvent::StyleChange ||
        Event->type() == QEvent::FontChange)
        ApplyLook();
}

void TTrendChart::SetSensor(int32_t Sensor)
{
    FSensor = Sensor;
    Redraw();
}

void TTrendChart::Redraw()
{
    // Setting the axes may move the plot area, which asks for a redraw again.
    if (FRedrawing)
        return;
    FRedrawing = true;
    // The range is read once per redraw and kept in FShown, so axes, columns and ToolTipAt all use
    // the same moment.
    FShown = FWindow.Range(FNow());
    const QString TimeFormat = TimeFormatFor(FShown.ToMs - FShown.FromMs);
    FTimeAxis->setFormat(TimeFormat);
    // Before the first layout the plot area can be 0 wide; the tick count then stays as it was.
    if (const double Width = chart()->plotArea().width(); Width > 0)
        FTimeAxis->setTickCount(TimeTickCount(FTimeAxis->labelsFont(), TimeFormat, Width));
    FTimeAxis->setRange(QDateTime::fromMSecsSinceEpoch(FShown.FromMs), QDateTime::fromMSecsSinceEpoch(FShown.ToMs));
    FValueAxis->setTitleText(QString::fromStdString(TrendAxisLabel(*FStore, FSensor)));
    const QString Gas = QString::fromStdString(TrendGasName(*FStore, FSensor));
    // Sensors are shown numbered from 1: sensor 0 reads "Sensor 1" or "Sensor 1: " followed by its
    // gas name.
    QString Title = Gas.isEmpty() ? tr("Sensor %1").arg(FSensor + 1) : tr("Sensor %1: %2").arg(FSensor + 1).arg(Gas);
    // A sensor that is not OK now says so in its title.
    const std::string State = TrendLatestStateText(*FStore, FSensor);
    if (!State.empty() && State != "OK")
        Title += QStringLiteral(" \u2013 ") + QString::fromStdString(State);
    chart()->setTitle(Title);

    const QRectF Area = chart()->plotArea();
    // One column per pixel of plot width, at least one; e.g. a width of 412.6 px gives 413
    // columns.
    const auto ColumnCount = std::max<int32_t>(1, int32_t(std::lround(Area.width())));
    auto Columns = DecimateTrend(*FStore, FSensor, FShown.FromMs, FShown.ToMs, ColumnCount);

    // Without data the value axis shows 0..1.
    double Min = 0, Max = 1;
    if (!Columns.empty()) {
        Min = std::min_element(Columns.begin(), Columns.end(), [](auto& a, auto& b) { return a.Min < b.Min; })->Min;
        Max = std::max_element(Columns.begin(), Columns.end(), [](auto& a, auto& b) { return a.Max < b.Max; })->Max;
        // A flat line sits in the middle; otherwise a little room above and below.
        const double Margin = Max > Min ? (Max - Min) * 0.08 : std::max(std::abs(Max) * 0.05, 0.5);
        Min -= Margin;
        Max += Margin;
    }
    FValueAxis->setRange(Min, Max);
    // applyNiceNumbers moves the range to round values and can change the tick count, so the label
    // format and the plot item read min, max and tickCount back from the axis.
    FValueAxis->applyNiceNumbers();
    FValueAxis->setLabelFormat(ValueLabelFormat(FValueAxis->min(), FValueAxis->max(), FValueAxis->tickCount()));
    // The plot area is read again here because the new axis labels may have moved it.
    FPlot->SetArea(chart()->plotArea());
    FPlot->SetColumns(std::move(Columns), ColumnCount, FValueAxis->min(), FValueAxis->max());
    FRedrawing = false;
}

double TTrendChart::FractionAt(double X) const
{
    const QRectF Area = chart()->plotArea();
    // A plot area with no width yet maps every X to the middle.
    if (Area.width() <= 0)
        return 0.5;
    // E.g. X = 150 in an area with left 100 and width 200 gives 0.25; points outside the area are
    // clamped to 0 or 1.
    return std::clamp((X - Area.left()) / Area.width(), 0.0, 1.0);
}

QString TTrendChart::ToolTipAt(const QPoint& Position) const
{
    const QPointF Scene = mapToScene(Position);
    if (!chart()->plotArea().contains(Scene) || FStore->Empty())
        return {};
    // The time under the pointer, taken from the range drawn last.
    const double Time = double(FShown.FromMs) + FractionAt(Scene.x()) * double(FShown.ToMs - FShown.FromMs);
    const size_t Index = FStore->Nearest(int64_t(std::llround(Time)));
    const int64_t SampleTime = FStore->HostTimeMs(Index);
    // The nearest sample may lie outside the window shown; then nothing is told.
    if (SampleTime < FShown.FromMs || SampleTime > FShown.ToMs)
        return {};
    // Near enough: within a few pixels, or as near as the sample's closer
    // neighbour is (slow polling in a narrow window).
    const double MsPerPixel = double(FShown.ToMs - FShown.FromMs) / std::max(1.0, chart()->plotArea().width());
    // Neighbour ends up as the gap to the closer neighbour, the one gap at either end of the
    // store, or 0 for a lone sample.
    double Neighbour = 0;
    if (Index > 0)
        Neighbour = double(SampleTime - FStore->HostTimeMs(Index - 1));
    if (Index + 1 < FStore->Size()) {
        const double Next = double(FStore->HostTimeMs(Index + 1) - SampleTime);
        Neighbour = Index > 0 ? std::min(Neighbour, Next) : Next;
    }
    // E.g. a 1 h window over 600 px gives 6000 ms per pixel, so the pointer must be within 18 s,
    // unless samples lie further apart, say 60 s, which allows 60 s.
    if (std::abs(Time - double(SampleTime)) > std::max(3 * MsPerPixel, Neighbour))
        return {};
    return QString::fromStdString(TrendPointText(*FStore, Index, FSensor));
}

bool TTrendChart::viewportEvent(QEvent* Event)
{
    // Tooltips are built here rather than by the base class; returning true consumes the event,
    // and an empty text hides any tooltip still showing.
    if (Event->type() == QEvent::ToolTip) {
        auto* Help = static_cast<QHelpEvent*>(Event);
        const QString Text = ToolTipAt(Help->pos());
        if (Text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(Help->globalPos(), Text, this);
        return true;
    }
    return QChartView::viewportEvent(Event);
}

void TTrendChart::resizeEvent(QResizeEvent* Event)
{
    QChartView::resizeEvent(Event);
    // Fewer value labels on a low chart, so that none is cut short.
    FValueAxis->setTickCount(std::clamp(height() / 50, 2, 9));
    Redraw();
}

void TTrendChart::wheelEvent(QWheelEvent* Event)
{
    // angleDelta is in eighths of a degree, 120 per notch; a touchpad can give fractions, and a
    // purely sideways scroll gives 0 and is left unaccepted.
    const double Notches = Event->angleDelta().y() / 120.0;
    if (Notches == 0)
        return;
    // The factor is 0.8 to the power of the notches, e.g. 0.8 for a notch forward and 1.25 for a
    // notch back, anchored where the pointer lies in the plot.
    FWindow.ZoomAt(std::pow(ZoomPerNotch, Notches), FractionAt(mapToScene(Event->position().toPoint()).x()), FNow());
    // The chart does not redraw itself here; the owner redraws every chart on WindowChanged.
    emit WindowChanged();
    Event->accept();
}

void TTrendChart::mousePressEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton)
        return QChartView::mousePressEvent(Event);
    FDragging = true;
    FDragged = false;
    FPressPosition = Event->position().toPoint();
    // The pan already applied in this drag, in ms.
    FPannedMs = 0;
    Event->accept();
}

void TTrendChart::mouseMoveEvent(QMouseEvent* Event)
{
    if (!FDragging)
        return QChartView::mouseMoveEvent(Event);
    const int Dx = Event->position().toPoint().x() - FPressPosition.x();
    // Under 4 px of sideways movement it is still a click; once past that it stays a drag even if
    // the pointer comes back.
    if (!FDragged && std::abs(Dx) < DragThreshold)
        return;
    FDragged = true;
    const double Width = chart()->plotArea().width();
    if (Width <= 0)
        return;
    // Dragging to the right brings earlier times into view.
    const auto Total = int64_t(std::llround(-Dx * double(FWindow.SpanMs()) / Width));
    // Only the part not yet applied is passed on, so each move pans by its increment while Total
    // stays measured from the press.
    FWindow.Pan(Total - FPannedMs, FNow());
    FPannedMs = Total;
    emit WindowChanged();
}

void TTrendChart::mouseReleaseEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton || !FDragging)
        return QChartView::mouseReleaseEvent(Event);
    FDragging = false;
    if (!FDragged)
        FClickTimer.start();
    Event->accept();
}

void TTrendChart::mouseDoubleClickEvent(QMouseEvent* Event)
{
    FClickTimer.stop();
    // Cleared so that the release after the double click goes to the base class and starts no
    // click timer.
    FDragging = false;
    FWindow.BackToLive();
    emit WindowChanged();
    Event->accept();
}

}  // namespace zelvo
