#pragma once
// TTrendPanel: the readings over time. Eight small charts, one per sensor;
// a click shows one large and another click brings all eight back. Above
// them the window (5 min, 1 h, 24 h, and with a stored history 7 d, 30 d,
// 1 y), Pause and Live, and a line that says whether the charts follow the
// newest readings. The panel only shows the trend stores that the program
// fills: the recent readings, and for a window reaching back beyond a day
// the stored history, which it asks for as the window moves.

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
    // A window reaching back further than a day is drawn from Older, which
    // the panel fills through Ask(FromMs, ToMs, EveryMs) (spans of whole
    // minutes), asked again whenever the window leaves what was asked.
    void SetHistory(const TTrendStore& Older, std::function<void(int64_t, int64_t, int64_t)> Ask);
    // The history asked for so far is another address's: asked again.
    void ForgetHistory();
    // Drawing from the stored history now.
    bool ShowsHistory() const { return FShowsHistory; }
    // The span of the history's samples a window of SpanMs asks for.
    static int64_t HistoryEveryMs(int64_t SpanMs);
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
    // Which store the window is drawn from; asks for the history it needs.
    void ChooseStore();
    int64_t Now() const { return FNow(); }

    const TTrendStore& FStore;
    TTrendWindow FWindow;
    std::function<int64_t()> FNow;
    std::array<TTrendChart*, SensorCount> FCharts{};
    TTrendChart* FLarge = nullptr;
    QStackedWidget* FPages = nullptr;
    std::array<QAbstractButton*, 6> FSpanButtons{};
    QAbstractButton* FPause = nullptr;
    QAbstractButton* FLive = nullptr;
    QLabel* FState = nullptr;
    QTimer FTimer;
    uint64_t FDrawnRevision = ~uint64_t(0);
    const TTrendStore* FOlder = nullptr;
    std::function<void(int64_t, int64_t, int64_t)> FAsk;
    bool FShowsHistory = false;
    uint64_t FDrawnOlderRevision = ~uint64_t(0);
    // What was asked last: the range, its span and when.
    TTrendRange FAsked{};
    int64_t FAskedEveryMs = 0;
    int64_t FAskedAtMs = 0;
};

}  // namespace zelvo
