#pragma once
// TTrendPanel: the readings over time. Eight small charts, one per sensor;
// a click shows one large and another click brings all eight back. Above
// them the window (5 min, 1 h, 24 h), Pause and Live, and a line that says
// whether the charts follow the newest readings. The panel only shows the
// trend store that the program fills.

#include "recording/trend_store.h"
#include "recording/trend_window.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>

class QAbstractButton;
class QLabel;
class QStackedWidget;

namespace zelvo {

class TTrendChart;

class TTrendPanel : public QWidget {
    Q_OBJECT
public:
    explicit TTrendPanel(const TTrendStore& Store, QWidget* Parent = nullptr);

    // The host time in ms since 1970 that live charts end at; the wall
    // clock unless a test or a picture sets another.
    void SetClock(std::function<int64_t()> Now);
    // Redraws what is shown when the store or the window changed, or while
    // the charts follow the newest moment. Runs every second by itself.
    void Refresh();

    void ShowLarge(int32_t Sensor);
    void ShowAll();
    // The sensor shown large; -1 while all eight show.
    int32_t LargeSensor() const;

    TTrendWindow& Window() { return FWindow; }
    TTrendChart& Chart(int32_t Sensor) const { return *FCharts[Sensor]; }
    TTrendChart& LargeChart() const { return *FLarge; }
    QAbstractButton& SpanButton(int64_t SpanMs) const;
    QAbstractButton& PauseButton() const { return *FPause; }
    QAbstractButton& LiveButton() const { return *FLive; }
    QString StateText() const;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void RedrawAll();
    void UpdateControls();
    int64_t Now() const { return FNow(); }

    const TTrendStore& FStore;
    TTrendWindow FWindow;
    std::function<int64_t()> FNow;
    std::array<TTrendChart*, SensorCount> FCharts{};
    TTrendChart* FLarge = nullptr;
    QStackedWidget* FPages = nullptr;
    std::array<QAbstractButton*, 3> FSpanButtons{};
    QAbstractButton* FPause = nullptr;
    QAbstractButton* FLive = nullptr;
    QLabel* FState = nullptr;
    QTimer FTimer;
    uint64_t FDrawnRevision = ~uint64_t(0);
};

}  // namespace zelvo
