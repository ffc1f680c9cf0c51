/*
 * Builds the trend panel: a row of span presets, Pause, Live and a state label, above pages that
 * hold either a grid of one chart per sensor or one large chart. All charts share the panel's
 * TTrendWindow and clock, so every change of the window, from a button or a chart's WindowChanged,
 * ends in RedrawAll. RedrawAll chooses between the recent store and the stored history, asking for
 * history when the range is not yet covered. It then records the revisions it drew, redraws only
 * the page showing and brings the controls up to date. A one-second timer calls Refresh, which
 * skips work while the panel is hidden or a held window's data is unchanged.
 */
#include "ui/trend_panel.h"

#include "ui/trend_chart.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace zelvo {

namespace {

// In button order: Spans[i] belongs to FSpanButtons[i] and SpanTexts[i].
constexpr std::array<int64_t, 6> Spans{TTrendWindow::FiveMinutesMs, TTrendWindow::OneHourMs,
                                       TTrendWindow::OneDayMs,      7 * TTrendWindow::OneDayMs,
                                       30 * TTrendWindow::OneDayMs, TTrendWindow::OneYearMs};
// The presets that need the stored history.
constexpr size_t FirstHistorySpan = 3;
constexpr int64_t MinuteMs = 60 * 1000;
// About as many spans of history as a wide chart has pixel columns.
constexpr int64_t HistorySpans = 1500;

int64_t WallClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

QToolButton* MakeButton(const QString& Text, bool Checkable, QWidget* Parent)
{
    auto* Button = new QToolButton(Parent);
    Button->setText(Text);
    Button->setCheckable(Checkable);
    Button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return Button;
}

}  // namespace

TTrendPanel::TTrendPanel(const TTrendStore& Store, QWidget* Parent)
    : QWidget(Parent), FStore(Store), FNow(WallClockMs)
{
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(4, 4, 4, 4);

    auto* Controls = new QHBoxLayout;
    auto* SpanGroup = new QButtonGroup(this);
    const QString SpanTexts[] = {tr("5 min"), tr("1 h"), tr("24 h"), tr("7 d"), tr("30 d"), tr("1 y")};
    for (size_t i = 0; i < Spans.size(); ++i) {
        FSpanButtons[i] = MakeButton(SpanTexts[i], true, this);
        SpanGroup->addButton(FSpanButtons[i]);
        Controls->addWidget(FSpanButtons[i]);
        // Each preset sets its span at the current time and redraws; i is captured by value.
        connect(FSpanButtons[i], &QAbstractButton::clicked, this, [this, i] {
            FWindow.SetSpan(Spans[i], Now());
            RedrawAll();
        });
    }
    // The QButtonGroup is exclusive by default, so only one preset is checked at a time.
    FSpanButtons[0]->setChecked(true);
    for (size_t i = FirstHistorySpan; i < Spans.size(); ++i) {
        FSpanButtons[i]->setToolTip(tr("From the stored history: lowest, mean and highest of each stretch"));
        FSpanButtons[i]->hide();
    }
    Controls->addSpacing(12);
    FPause = MakeButton(tr("Pause"), true, this);
    FPause->setToolTip(tr("Hold the charts still; readings are still recorded"));
    // Reacts to toggled, which setChecked also fires; UpdateControls blocks it for that reason.
    connect(FPause, &QAbstractButton::toggled, this, [this](bool Paused) {
        FWindow.SetPaused(Paused, Now());
        RedrawAll();
    });
    Controls->addWidget(FPause);
    FLive = MakeButton(tr("Live"), false, this);
    FLive->setToolTip(tr("Follow the newest readings again (or double-click a chart)"));
    connect(FLive, &QAbstractButton::clicked, this, [this] {
        FWindow.BackToLive();
        RedrawAll();
    });
    Controls->addWidget(FLive);
    Controls->addSpacing(12);
    FState = new QLabel(this);
    Controls->addWidget(FState, 1);
    Layout->addLayout(Controls);

    FPages = new QStackedWidget(this);
    auto* Grid = new QWidget(FPages);
    auto* GridLayout = new QGridLayout(Grid);
    GridLayout->setContentsMargins(0, 0, 0, 0);
    GridLayout->setSpacing(2);
    // Charts ask the panel for the time rather than copying FNow, so SetClock reaches every chart.
    auto Clock = [this] { return Now(); };
    for (int32_t s = 0; s < SensorCount; ++s) {
        FCharts[s] = new TTrendChart(FStore, FWindow, Clock, Grid);
        FCharts[s]->SetSensor(s);
        // Four charts per row, e.g. sensor 5 goes to row 1, column 1.
        GridLayout->addWidget(FCharts[s], s / 4, s % 4);
        connect(FCharts[s], &TTrendChart::Clicked, this, &TTrendPanel::ShowLarge);
        connect(FCharts[s], &TTrendChart::WindowChanged, this, &TTrendPanel::RedrawAll);
    }
    FLarge = new TTrendChart(FStore, FWindow, Clock, FPages);
    connect(FLarge, &TTrendChart::Clicked, this, &TTrendPanel::ShowAll);
    connect(FLarge, &TTrendChart::WindowChanged, this, &TTrendPanel::RedrawAll);
    // The grid is page 0, the index ShowAll returns to; the large chart is page 1.
    FPages->addWidget(Grid);
    FPages->addWidget(FLarge);
    Layout->addWidget(FPages, 1);

    FTimer.setInterval(1000);
    connect(&FTimer, &QTimer::timeout, this, &TTrendPanel::Refresh);
    FTimer.start();
    UpdateControls();
}

void TTrendPanel::SetClock(std::function<int64_t()> Now)
{
    FNow = std::move(Now);
    RedrawAll();
}

void TTrendPanel::SetHistory(const TTrendStore& Older, std::function<void(int64_t, int64_t, int64_t)> Ask)
{
    // FAskedEveryMs of 0 never equals a HistoryEveryMs result, which is at least a minute, so the
    // next ChooseStore asks again.
    FOlder = &Older;
    FAsk = std::move(Ask);
    FAskedEveryMs = 0;
    for (size_t i = FirstHistorySpan; i < Spans.size(); ++i)
        FSpanButtons[i]->show();
    RedrawAll();
}

void TTrendPanel::ForgetHistory()
{
    FAskedEveryMs = 0;
    RedrawAll();
}

int64_t TTrendPanel::HistoryEveryMs(int64_t SpanMs)
{
    // The span in minutes divided by 1500, rounded up, at least 1 minute: 24 h gives 1 min, 7 d
    // (10 080 min) gives 7 min, 30 d (43 200 min) gives 29 min.
    const int64_t Minutes = (SpanMs + HistorySpans * MinuteMs - 1) / (HistorySpans * MinuteMs);
    return std::max<int64_t>(1, Minutes) * MinuteMs;
}

void TTrendPanel::Refresh()
{
    // A hidden panel (its dock closed) costs nothing; showing it redraws.
    const bool OlderChanged = FOlder && FOlder->Revision() != FDrawnOlderRevision;
    // A live window moves with the clock and always redraws; a held or paused one only when a
    // store's revision changed.
    if (!isVisible() || (!FWindow.Live() && FStore.Revision() == FDrawnRevision && !OlderChanged))
        return;
    RedrawAll();
}

void TTrendPanel::ChooseStore()
{
    const int64_t At = Now();
    const TTrendRange Range = FWindow.Range(At);
    // The recent readings hold a day; what reaches back further is drawn
    // from the stored history.
    FShowsHistory = FOlder && (Range.FromMs < At - TTrendWindow::OneDayMs - MinuteMs);
    const TTrendStore& Drawn = FShowsHistory ? *FOlder : FStore;
    for (TTrendChart* Chart : FCharts)
        Chart->SetStore(Drawn);
    FLarge->SetStore(Drawn);
    if (!FShowsHistory || !FAsk)
        return;
    const int64_t Every = HistoryEveryMs(FWindow.SpanMs());
    // Covered means the same sample span and a range inside the one asked last.
    const bool Covered = Every == FAskedEveryMs && FAsked.FromMs <= Range.FromMs && Range.ToMs <= FAsked.ToMs;
    // Live, the newest stretch is asked again as it fills.
    const bool Aged = FWindow.Live() && At - FAskedAtMs > std::max(Every, MinuteMs);
    if (Covered && !Aged)
        return;
    // Half a window more on each side, so that panning a little needs no
    // new question.
    const int64_t Margin = FWindow.SpanMs() / 2;
    // E.g. a 7 d span asks from 3.5 d before the range to 3.5 d after it, but no later than now
    // plus 7 min.
    FAsked = {Range.FromMs - Margin, std::min(Range.ToMs + Margin, At + Every)};
    FAskedEveryMs = Every;
    FAskedAtMs = At;
    FAsk(FAsked.FromMs, FAsked.ToMs, Every);
}

void TTrendPanel::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    // Refresh skips a hidden panel, so showing it draws at once.
    RedrawAll();
}

void TTrendPanel::RedrawAll()
{
    // Chosen first, so the charts draw from the right store and the revisions recorded belong to
    // what is drawn.
    ChooseStore();
    FDrawnRevision = FStore.Revision();
    FDrawnOlderRevision = FOlder ? FOlder->Revision() : 0;
    // Only the page showing is redrawn; ShowAll redraws the grid when it comes back.
    if (LargeSensor() >= 0)
        FLarge->Redraw();
    else
        for (TTrendChart* Chart : FCharts)
            Chart->Redraw();
    UpdateControls();
}

void TTrendPanel::ShowLarge(int32_t Sensor)
{
    FLarge->SetSensor(Sensor);
    // The page is switched before RedrawAll because LargeSensor, which RedrawAll reads, goes by
    // the current page.
    FPages->setCurrentWidget(FLarge);
    RedrawAll();
}

void TTrendPanel::ShowAll()
{
    FPages->setCurrentIndex(0);
    RedrawAll();
}

int32_t TTrendPanel::LargeSensor() const
{
    return FPages->currentWidget() == FLarge ? FLarge->Sensor() : -1;
}

QAbstractButton& TTrendPanel::SpanButton(int64_t SpanMs) const
{
    for (size_t i = 0; i < Spans.size(); ++i)
        if (Spans[i] == SpanMs)
            return *FSpanButtons[i];
    // A span that matches no preset gets the first button.
    return *FSpanButtons[0];
}

QString TTrendPanel::StateText() const
{
    return FState->text();
}

void TTrendPanel::UpdateControls()
{
    for (size_t i = 0; i < Spans.size(); ++i)
        if (Spans[i] == FWindow.SpanMs())
            FSpanButtons[i]->setChecked(true);
    // An exclusive group keeps its checked button checked, so exclusivity is lifted while all are
    // unchecked.
    if (FSpanButtons[0]->group() && Spans.end() == std::find(Spans.begin(), Spans.end(), FWindow.SpanMs())) {
        // A zoomed window matches no preset.
        FSpanButtons[0]->group()->setExclusive(false);
        for (QAbstractButton* Button : FSpanButtons)
            Button->setChecked(false);
        FSpanButtons[0]->group()->setExclusive(true);
    }
    // Keeps setChecked from firing toggled and calling SetPaused again.
    const QSignalBlocker Blocker(FPause);
    FPause->setChecked(FWindow.Paused());
    FLive->setEnabled(!FWindow.Live());
    QString State;
    if (FWindow.Live())
        State = tr("Live");
    else if (FWindow.Paused())
        State = tr("Paused: readings are still recorded");
    else
        State = tr("Held at %1: double-click a chart for live")
                    .arg(QDateTime::fromMSecsSinceEpoch(FWindow.Range(Now()).ToMs)
                             .toString(FShowsHistory ? "yyyy-MM-dd hh:mm" : "hh:mm:ss"));
    if (FShowsHistory)
        State += tr(" — stored history: lowest, mean and highest of every %1 min").arg(FAskedEveryMs / MinuteMs);
    FState->setText(State);
}

}  // namespace zelvo
