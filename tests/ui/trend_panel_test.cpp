// The trend panel on a real event loop: eight charts with their own axes,
// gaps left open, status changes marked, a chart shown large by a click,
// wheel zoom, drag pan, double click back to live, pause, tooltips.

#include "trend_feed.h"
#include "ui/carbon_theme.h"
#include "ui/trend_chart.h"
#include "ui/trend_panel.h"
#include "ui/trend_plot_item.h"
#include "ui_fixtures.h"

#include <QAbstractButton>
#include <QDateTimeAxis>
#include <QValueAxis>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>

namespace zelvo::uitest {
namespace {

constexpr int64_t Now = 1'797'318'187'000;

class TrendPanelTest : public ::testing::Test {
protected:
    TrendPanelTest() : Feed(FeedSimulatedMinutes(Store, Now, 20)), Panel(Store)
    {
        Panel.SetClock([this] { return Clock; });
        Panel.resize(1200, 600);
        Panel.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Panel));
        Panel.Window().SetSpan(TTrendWindow::OneHourMs, Clock);
        Panel.Refresh();
    }

    // The centre of the plot area of Chart, in its viewport's coordinates.
    static QPoint PlotPoint(const TTrendChart& Chart, double Fraction = 0.5)
    {
        const QRectF Area = Chart.chart()->plotArea();
        return Chart.mapFromScene(QPointF(Area.left() + Fraction * Area.width(), Area.center().y()));
    }

    TEnglishNumbers English;
    TTrendStore Store;
    TTrendFeed Feed;
    int64_t Clock = Now;
    TTrendPanel Panel;
};

TEST_F(TrendPanelTest, EachSensorHasItsOwnAxisWithGasAndUnitInLocalTime)
{
    EXPECT_EQ(Panel.Chart(0).ValueAxis().titleText(), "O2 [Vol %]");
    EXPECT_EQ(Panel.Chart(1).ValueAxis().titleText(), "CO2 [ppm]");
    EXPECT_EQ(Panel.Chart(7).ValueAxis().titleText(), "Temp. [°C]");
    // Readings in Vol % and ppm never share a scale.
    EXPECT_LT(Panel.Chart(0).ValueAxis().max(), 30);
    EXPECT_GT(Panel.Chart(1).ValueAxis().min(), 300);
    const QDateTimeAxis& Time = Panel.Chart(0).TimeAxis();
    EXPECT_EQ(Time.max().toMSecsSinceEpoch(), Now);
    EXPECT_EQ(Time.min().toMSecsSinceEpoch(), Now - TTrendWindow::OneHourMs);
    EXPECT_EQ(Time.max().timeSpec(), Qt::LocalTime);
}

// On a small panel (a laptop with the panel docked) every label stays whole:
// value labels carry only the decimals their step needs, and time labels
// stand at least two label widths apart.
TEST_F(TrendPanelTest, LabelsStayShortAndApartOnASmallPanel)
{
    Panel.resize(560, 320);
    QTest::qWait(100);
    Panel.Refresh();
    EXPECT_EQ(Panel.Chart(0).ValueAxis().labelFormat(), "%.1f");   // O2 about 20.9 Vol %
    EXPECT_EQ(Panel.Chart(2).ValueAxis().labelFormat(), "%.2f");   // CH4 below 0.1 Vol %
    for (int Sensor = 0; Sensor < 8; ++Sensor) {
        const TTrendChart& Chart = Panel.Chart(Sensor);
        const QDateTimeAxis& Time = Chart.TimeAxis();
        const int LabelWidth = QFontMetrics(Time.labelsFont()).horizontalAdvance(Time.min().toString(Time.format()));
        const double Width = Chart.chart()->plotArea().width();
        EXPECT_GE(Time.tickCount(), 2) << Sensor;
        if (Time.tickCount() > 2) {
            EXPECT_GE(Width / (Time.tickCount() - 1), 1.9 * LabelWidth) << Sensor;
        }
    }
    if (const QString Shot = qEnvironmentVariable("ZELVO_TREND_SMALL_SCREENSHOT"); !Shot.isEmpty())
        Panel.grab().save(Shot);
}

TEST_F(TrendPanelTest, FailedReadsAreDrawnAsAGapAndStatusChangesAreMarked)
{
    const TTrendChart& Chart = Panel.Chart(5);
    const auto& Columns = Chart.Plot().Columns();
    ASSERT_FALSE(Columns.empty());
    // Exactly one break inside the data: after the failed reads.
    const auto Breaks = std::count_if(Columns.begin() + 1, Columns.end(), [](auto& c) { return c.BreakBefore; });
    EXPECT_EQ(Breaks, 1);
    const auto Gap = std::find_if(Columns.begin() + 1, Columns.end(), [](auto& c) { return c.BreakBefore; });
    const double GapLeft = Chart.Plot().ColumnX((Gap - 1)->Column), GapRight = Chart.Plot().ColumnX(Gap->Column);
    EXPECT_GT(GapRight - GapLeft, 8);  // 3 min of an hour on about 260 pixels

    // No line crosses the gap: in the image no pixel of the line's colour
    // lies strictly between its ends.
    const QImage Image = Chart.viewport()->grab().toImage();
    const QRectF Area = Chart.chart()->plotArea();
    const QPoint Left = Chart.mapFromScene(QPointF(GapLeft + 2, Area.top()));
    const QPoint Right = Chart.mapFromScene(QPointF(GapRight - 2, Area.bottom()));
    int LinePixels = 0;
    for (int x = Left.x(); x <= Right.x(); ++x)
        for (int y = Left.y() + 9; y < Right.y(); ++y) {  // below the status marks
            const QColor Pixel = Image.pixelColor(x * Image.width() / Chart.viewport()->width(),
                                                  y * Image.height() / Chart.viewport()->height());
            LinePixels += Pixel.blue() > 200 && Pixel.red() < 150;
        }
    EXPECT_EQ(LinePixels, 0);

    // Warmup -> OK is marked once, at the moment it happened.
    std::vector<int32_t> Marks;
    for (const auto& Column : Columns)
        if (Column.StatusChange)
            Marks.push_back(Column.Column);
    ASSERT_EQ(Marks.size(), 1u);
    const auto Ready = std::find_if(Columns.begin(), Columns.end(), [](auto& c) { return c.StatusChange; });
    EXPECT_EQ(Ready->Status, 0x0F);
    EXPECT_TRUE(Panel.Chart(0).Plot().Columns().end() ==
                std::find_if(Panel.Chart(0).Plot().Columns().begin(), Panel.Chart(0).Plot().Columns().end(),
                             [](auto& c) { return c.StatusChange; }));
}

TEST_F(TrendPanelTest, ClickShowsAChartLargeAndAnotherClickAllEight)
{
    QTest::mouseClick(Panel.Chart(2).viewport(), Qt::LeftButton, {}, PlotPoint(Panel.Chart(2)));
    ASSERT_TRUE(WaitFor([&] { return Panel.LargeSensor() == 2; }, 3000));
    EXPECT_TRUE(Panel.LargeChart().isVisible());
    EXPECT_EQ(Panel.LargeChart().ValueAxis().titleText(), "CH4 [Vol %]");
    EXPECT_GT(Panel.LargeChart().width(), 2 * Panel.Chart(0).width());
    QTest::mouseClick(Panel.LargeChart().viewport(), Qt::LeftButton, {}, PlotPoint(Panel.LargeChart()));
    ASSERT_TRUE(WaitFor([&] { return Panel.LargeSensor() == -1; }, 3000));
    EXPECT_TRUE(Panel.Chart(2).isVisible());
}

TEST_F(TrendPanelTest, WheelZoomsDragPansAndADoubleClickReturnsToLive)
{
    TTrendChart& Chart = Panel.Chart(0);
    QWidget* View = Chart.viewport();
    const QPoint Centre = PlotPoint(Chart);
    QWheelEvent Wheel(Centre, View->mapToGlobal(Centre), {}, {0, 240}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(View, &Wheel);
    EXPECT_FALSE(Panel.Window().Live());
    EXPECT_NEAR(double(Panel.Window().SpanMs()), TTrendWindow::OneHourMs * 0.64, 1000);
    // Every chart shows the same window.
    EXPECT_EQ(Panel.Chart(5).TimeAxis().min(), Chart.TimeAxis().min());
    EXPECT_TRUE(Panel.LiveButton().isEnabled());

    const TTrendRange Before = Panel.Window().Range(Clock);
    const double Width = Chart.chart()->plotArea().width();
    QTest::mousePress(View, Qt::LeftButton, {}, Centre);
    QTest::mouseMove(View, Centre + QPoint(50, 0));
    QTest::mouseMove(View, Centre + QPoint(100, 0));
    QTest::mouseRelease(View, Qt::LeftButton, {}, Centre + QPoint(100, 0));
    const TTrendRange After = Panel.Window().Range(Clock + 60'000);  // held: time passing moves nothing
    // About 100 pixels' worth (the axis labels may change the plot's width a little).
    const double Expected = 100.0 * double(Panel.Window().SpanMs()) / Width;
    EXPECT_NEAR(double(Before.ToMs - After.ToMs), Expected, 0.15 * Expected);
    EXPECT_EQ(Panel.LargeSensor(), -1);  // a drag is no click

    QTest::mouseDClick(View, Qt::LeftButton, {}, Centre);
    EXPECT_TRUE(Panel.Window().Live());
    Clock += 5000;
    Panel.Refresh();
    EXPECT_EQ(Chart.TimeAxis().max().toMSecsSinceEpoch(), Clock);
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(Panel.LargeSensor(), -1);  // a double click is no click either
}

TEST_F(TrendPanelTest, WindowButtonsAndPause)
{
    Panel.SpanButton(TTrendWindow::FiveMinutesMs).click();
    EXPECT_EQ(Panel.Chart(3).TimeAxis().min().toMSecsSinceEpoch(), Now - TTrendWindow::FiveMinutesMs);
    Panel.SpanButton(TTrendWindow::OneDayMs).click();
    EXPECT_EQ(Panel.Chart(3).TimeAxis().min().toMSecsSinceEpoch(), Now - TTrendWindow::OneDayMs);

    Panel.PauseButton().click();
    EXPECT_EQ(Panel.StateText(), "Paused: readings are still recorded");
    Clock += 30'000;
    Panel.Refresh();
    EXPECT_EQ(Panel.Chart(3).TimeAxis().max().toMSecsSinceEpoch(), Now);
    Panel.PauseButton().click();
    Panel.Refresh();
    EXPECT_EQ(Panel.Chart(3).TimeAxis().max().toMSecsSinceEpoch(), Clock);
    EXPECT_EQ(Panel.StateText(), "Live");
}

TEST_F(TrendPanelTest, TooltipTellsTheNearestSample)
{
    const TTrendChart& Chart = Panel.Chart(0);
    // The newest reading sits at the right edge.
    const QString Newest = Chart.ToolTipAt(PlotPoint(Chart, 0.999));
    EXPECT_TRUE(Newest.startsWith("Host time: ")) << Newest.toStdString();
    EXPECT_TRUE(Newest.contains("Device data set: ")) << Newest.toStdString();
    EXPECT_TRUE(Newest.contains(" Vol %\nStatus: OK")) << Newest.toStdString();
    // Inside the gap the failed read is named.
    const double GapMiddle = double(Feed.GapFromMs + Feed.GapToMs) / 2;
    const TTrendRange Range = Panel.Window().Range(Clock);
    const QString InGap = Chart.ToolTipAt(PlotPoint(Chart, (GapMiddle - Range.FromMs) / (Range.ToMs - Range.FromMs)));
    EXPECT_TRUE(InGap.endsWith("Read failed: no reading")) << InGap.toStdString();
    // Before the first reading there is nothing to tell.
    EXPECT_EQ(Chart.ToolTipAt(PlotPoint(Chart, 0.05)), "");
    EXPECT_EQ(Chart.ToolTipAt(QPoint(1, 1)), "");
}

// A look at the panel (and, where ZELVO_TREND_PICTURE names a file, the
// README's picture in the viewer's dark theme, with the large view beside it).
// The plates (plot area and around it) follow the look chosen at run time,
// so no white chart stands in the dark theme.
TEST_F(TrendPanelTest, ChartPlatesFollowTheThemeChosenAtRunTime)
{
    const auto Lightness = [](const QBrush& Brush) { return Brush.color().lightness(); };
    const QPalette OldPalette = QApplication::palette();
    const QString OldSheet = qApp->styleSheet();
    const TTrendChart& Chart = Panel.Chart(3);
    const bool StartedDark = Lightness(Chart.chart()->backgroundBrush()) < 128;
    ApplyCarbonTheme(*qApp);
    QCoreApplication::processEvents();
    EXPECT_LT(Lightness(Chart.chart()->plotAreaBackgroundBrush()), 128);
    EXPECT_LT(Lightness(Chart.chart()->backgroundBrush()), 128);
    EXPECT_EQ(Chart.chart()->theme(), QChart::ChartThemeDark);
    QApplication::setPalette(OldPalette);
    qApp->setStyleSheet(OldSheet);
    QCoreApplication::processEvents();
    EXPECT_EQ(Lightness(Chart.chart()->backgroundBrush()) < 128, StartedDark);
    EXPECT_EQ(Lightness(Chart.chart()->plotAreaBackgroundBrush()), OldPalette.color(QPalette::Base).lightness());
}

TEST_F(TrendPanelTest, Picture)
{
    Panel.Window().SetSpan(TTrendWindow::FiveMinutesMs * 5, Clock);
    Panel.Refresh();
    QTest::qWait(100);  // the charts lay themselves out on the event loop
    EXPECT_EQ(Panel.grab().toImage().width(), 1200);
    const QString Path = qEnvironmentVariable("ZELVO_TREND_PICTURE");
    if (Path.isEmpty())
        return;
    const QPalette OldPalette = QApplication::palette();
    const QString OldSheet = qApp->styleSheet();
    ApplyCarbonTheme(*qApp);
    {
        TTrendPanel Dark(Store);
        Dark.SetClock([this] { return Clock; });
        Dark.Window().SetSpan(TTrendWindow::FiveMinutesMs * 5, Clock);
        Dark.resize(1200, 600);
        Dark.show();
        Dark.Refresh();
        QTest::qWait(100);
        EXPECT_TRUE(Dark.grab().save(Path));
        Dark.ShowLarge(5);
        QTest::qWait(100);
        EXPECT_TRUE(Dark.grab().save(QString(Path).replace(".png", "-large.png")));
    }
    QApplication::setPalette(OldPalette);
    qApp->setStyleSheet(OldSheet);
}

}  // namespace
}  // namespace zelvo::uitest
