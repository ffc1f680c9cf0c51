#pragma once
// TFreshnessIndicator: the status bar's word on how current the shown data
// is: a coloured mark (FreshnessColor) and the freshness judge's words, with the data's age and, beyond a
// minute, the device clock's offset: "Live · data age 3 s",
// "Device data unchanged for 37 s · data age 41 s · device clock 2 min behind",
// "No link, last good read 12 s ago".

#include "common/host_time.h"
#include "session/freshness_judge.h"

#include <QColor>
#include <QLabel>

namespace zelvo {

// The colour of the judge's state at Now: green live, amber stale, red when
// reads fail or there is no link, grey for no data yet and not polling.
QColor FreshnessColor(const TFreshnessJudge& Judge, std::chrono::steady_clock::time_point Now);

// The indicator's words for the judge's view at Now.
QString FreshnessLine(const TFreshnessJudge& Judge, const THostTime& Now);

class TFreshnessIndicator : public QLabel {
    Q_OBJECT
public:
    explicit TFreshnessIndicator(QWidget* Parent = nullptr);

    void Show(const TFreshnessJudge& Judge, const THostTime& Now);
    TFreshness State() const { return FState; }
    // The words alone, without the mark.
    const QString& Line() const { return FLine; }

private:
    TFreshness FState = fsUnknown;
    QString FLine;
};

}  // namespace zelvo
