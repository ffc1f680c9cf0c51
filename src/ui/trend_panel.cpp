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

#include <chrono>

namespace zelvo {

namespace {

constexpr std::array<int64_t, 3> Spans{TTrendWindow::FiveMinutesMs, TTrendWindow::OneHourMs, TTrendWindow::OneDayMs};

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
    const QString SpanTexts[] = {tr("5 min"), tr("1 h"), tr("24 h")};
    for (size_t i = 0; i < Spans.size(); ++i) {
        FSpanButtons[i] = MakeButton(SpanTexts[i], true, this);
        SpanGroup->addButton(FSpanButtons[i]);
        Controls->addWidget(FSpanButtons[i]);
        connect(FSpanButtons[i], &QAbstractButton::clicked, this, [this, i] {
            FWindow.SetSpan(Spans[i], Now());
            RedrawAll();
        });
    }
    FSpanButtons[0]->setChecked(true);
    Controls->addSpacing(12);
    FPause = MakeButton(tr("Pause"), true, this);
    FPause->setToolTip(tr("Hold the charts still; readings are still recorded"));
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
    auto Clock = [this] { return Now(); };
    for (int32_t s = 0; s < SensorCount; ++s) {
        FCharts[s] = new TTrendChart(FStore, FWindow, Clock, Grid);
        FCharts[s]->SetSensor(s);
        GridLayout->addWidget(FCharts[s], s / 4, s % 4);
        connect(FCharts[s], &TTrendChart::Clicked, this, &TTrendPanel::ShowLarge);
        connect(FCharts[s], &TTrendChart::WindowChanged, this, &TTrendPanel::RedrawAll);
    }
    FLarge = new TTrendChart(FStore, FWindow, Clock, FPages);
    connect(FLarge, &TTrendChart::Clicked, this, &TTrendPanel::ShowAll);
    connect(FLarge, &TTrendChart::WindowChanged, this, &TTrendPanel::RedrawAll);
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

void TTrendPanel::Refresh()
{
    // A hidden panel (its dock closed) costs nothing; showing it redraws.
    if (!isVisible() || (!FWindow.Live() && FStore.Revision() == FDrawnRevision))
        return;
    RedrawAll();
}

void TTrendPanel::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    RedrawAll();
}

void TTrendPanel::RedrawAll()
{
    FDrawnRevision = FStore.Revision();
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
    if (FSpanButtons[0]->group() && Spans.end() == std::find(Spans.begin(), Spans.end(), FWindow.SpanMs())) {
        // A zoomed window matches no preset.
        FSpanButtons[0]->group()->setExclusive(false);
        for (QAbstractButton* Button : FSpanButtons)
            Button->setChecked(false);
        FSpanButtons[0]->group()->setExclusive(true);
    }
    const QSignalBlocker Blocker(FPause);
    FPause->setChecked(FWindow.Paused());
    FLive->setEnabled(!FWindow.Live());
    if (FWindow.Live())
        FState->setText(tr("Live"));
    else if (FWindow.Paused())
        FState->setText(tr("Paused: readings are still recorded"));
    else
        FState->setText(tr("Held at %1: double-click a chart for live")
                            .arg(QDateTime::fromMSecsSinceEpoch(FWindow.Range(Now()).ToMs).toString("hh:mm:ss")));
}

}  // namespace zelvo
