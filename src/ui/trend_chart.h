#pragma once
// TTrendChart: one sensor's course over time. Its own value axis, labelled
// with the sensor's gas and unit, and a time axis in local time over the
// window the trend panel shares among its charts. The wheel zooms around the
// pointer, dragging pans, a double click returns to the live window, a single
// click asks to show the chart large (or small again). Resting the pointer
// tells the nearest sample's times, value and status.

#include "recording/trend_store.h"
#include "recording/trend_window.h"

#include <QChartView>
#include <QTimer>

#include <functional>

class QDateTimeAxis;
class QValueAxis;

namespace zelvo {

class TTrendPlotItem;

class TTrendChart : public QChartView {
    Q_OBJECT
public:
    // Now tells the host time in ms since 1970 (the wall clock, or a test's).
    TTrendChart(const TTrendStore& Store, TTrendWindow& Window, std::function<int64_t()> Now,
                QWidget* Parent = nullptr);

    void SetSensor(int32_t Sensor);
    // Draws from Store from now on (the recent readings, or the stored
    // history further back); it must outlive the chart or the next call.
    void SetStore(const TTrendStore& Store) { FStore = &Store; }
    const TTrendStore& Store() const { return *FStore; }
    int32_t Sensor() const { return FSensor; }
    // Draws the window as it is now, from the store as it is now.
    void Redraw();

    // What the tooltip says at Position (viewport coordinates); empty outside
    // the plot area or without data.
    QString ToolTipAt(const QPoint& Position) const;

    const TTrendPlotItem& Plot() const { return *FPlot; }
    QValueAxis& ValueAxis() const { return *FValueAxis; }
    QDateTimeAxis& TimeAxis() const { return *FTimeAxis; }

signals:
    void Clicked(int32_t Sensor);
    // The user zoomed, panned or went back to live: every chart redraws.
    void WindowChanged();

protected:
    void changeEvent(QEvent* Event) override;
    bool viewportEvent(QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;

private:
    // Plates, texts and lines in the colours of the window's palette.
    void ApplyLook();
    // Where in the plot area X lies, 0 (left) .. 1 (right).
    double FractionAt(double X) const;

    const TTrendStore* FStore;
    TTrendWindow& FWindow;
    std::function<int64_t()> FNow;
    int32_t FSensor = 0;
    QValueAxis* FValueAxis;
    QDateTimeAxis* FTimeAxis;
    TTrendPlotItem* FPlot;
    TTrendRange FShown;
    QTimer FClickTimer;  // a click counts once no double click follows it
    bool FRedrawing = false;
    bool FDragging = false;
    bool FDragged = false;
    QPoint FPressPosition;
    int64_t FPannedMs = 0;
};

}  // namespace zelvo
