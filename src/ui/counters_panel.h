#pragma once
// TCountersPanel: the link's counters in the status bar, with a button that
// sets them back to 0. Requests per function code are in its tool tip.
// "Writes" stays 0 for this viewer, which only reads: a site can see that.

#include "session/link_counters.h"

#include <QWidget>

class QLabel;
class QToolButton;

namespace zelvo {

// "Requests 12 · Normal 11 · Timeouts 1 · Damaged 0 · Exceptions 0 · Unmatched 0 · Writes 0"
QString CountersLine(const TLinkCounts& Counts);
// One line per function code used: "Function 3: 12 requests".
QString CountersByFunction(const TLinkCounts& Counts);

class TCountersPanel : public QWidget {
    Q_OBJECT
public:
    explicit TCountersPanel(QWidget* Parent = nullptr);

    void Show(const TLinkCounts& Counts);
    QString Line() const;
    QToolButton* ResetButton() const { return FReset; }

signals:
    void ResetRequested();

private:
    QLabel* FLine;
    QToolButton* FReset;
};

}  // namespace zelvo
