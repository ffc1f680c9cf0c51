/*
 * Formats the link counters as a one-line summary and as a per-function tool tip. It places them
 * in a status-bar widget made of an eliding label beside a Reset button, and a click on that
 * button is forwarded as ResetRequested. Show refreshes both texts from one TLinkCounts.
 */
#include "ui/counters_panel.h"

#include "ui/elided_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace zelvo {

QString CountersLine(const TLinkCounts& Counts)
{
    QString Line = QStringLiteral("Requests %1 \u00B7 Normal %2 \u00B7 Timeouts %3 \u00B7 Damaged %4 \u00B7 Exceptions %5 \u00B7 "
                                  "Unmatched %6 \u00B7 Writes %7")
                       .arg(Counts.Requests)
                       .arg(Counts.Normal)
                       .arg(Counts.Timeouts)
                       .arg(Counts.Damaged)
                       .arg(Counts.Exceptions)
                       .arg(Counts.Unmatched)
                       .arg(Counts.Writes);
    // Shown once there is something to show: a serial line never has them.
    if (Counts.GatewayPathUnavailable > 0 || Counts.GatewayNoResponse > 0)
        Line += QStringLiteral(" \u00B7 Gateway: path unavailable %1, no response %2")
                    .arg(Counts.GatewayPathUnavailable)
                    .arg(Counts.GatewayNoResponse);
    // Late is appended the same way, only when nonzero, and after the gateway part.
    if (Counts.Late > 0)
        Line += QStringLiteral(" \u00B7 Late %1").arg(Counts.Late);
    return Line;
}

QString CountersByFunction(const TLinkCounts& Counts)
{
    QStringList Lines;
    // The index into RequestsByFunction is the function code itself, so a count of 12 at index 3
    // gives "Function 3: 12 requests". Codes with a count of zero are skipped.
    for (size_t Code = 0; Code < Counts.RequestsByFunction.size(); ++Code)
        if (Counts.RequestsByFunction[Code] != 0)
            Lines << QStringLiteral("Function %1: %2 requests").arg(Code).arg(Counts.RequestsByFunction[Code]);
    if (Lines.isEmpty())
        return QStringLiteral("No requests yet");
    return Lines.join(u'\n');
}

TCountersPanel::TCountersPanel(QWidget* Parent) : QWidget(Parent), FLine(new TElidedLabel(this)), FReset(new QToolButton(this))
{
    setObjectName(QStringLiteral("Counters"));
    FReset->setText(tr("Reset"));
    FReset->setToolTip(tr("Sets the link's counters back to 0"));
    FReset->setAutoRaise(true);
    auto* Layout = new QHBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(4);
    Layout->addWidget(FLine, 1);
    Layout->addWidget(FReset);
    connect(FReset, &QToolButton::clicked, this, &TCountersPanel::ResetRequested);
    // Fills the label and tool tip from default counts at once, so neither is blank before the
    // first update.
    Show(TLinkCounts{});
}

void TCountersPanel::Show(const TLinkCounts& Counts)
{
    FLine->setText(CountersLine(Counts));
    setToolTip(CountersByFunction(Counts));
}

QString TCountersPanel::Line() const
{
    return FLine->text();
}

}  // namespace zelvo
