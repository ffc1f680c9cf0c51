/*
 * Turns a TFreshnessJudge's view at a given moment into a colour and a line of words, and shows
 * both as rich text in a status label. MarkColour is the one mapping from state to colour, used
 * both by FreshnessColor and for the label's mark.
 */
#include "ui/freshness_indicator.h"

namespace zelvo {

namespace {

const char* MarkColour(const TFreshnessJudge& Judge, std::chrono::steady_clock::time_point Now)
{
    switch (Judge.State(Now)) {
    case fsLive:
        return "#3CB371";
    case fsStale:
        return "#E0A030";
    case fsNoLink:
    case fsUnconfirmed:
        return "#E05050";
    case fsUnknown:
        // A device that never answered: its failed reads, not a wait.
        if (Judge.FailuresInARow() > 0)
            return "#E05050";
        // With no failures, fsUnknown falls through to the neutral colour it shares with
        // fsNotPolling.
        break;
    case fsNotPolling:
        break;
    }
    return "#8A8A8A";
}

}  // namespace

QColor FreshnessColor(const TFreshnessJudge& Judge, std::chrono::steady_clock::time_point Now)
{
    return QColor(QLatin1String(MarkColour(Judge, Now)));
}

QString FreshnessLine(const TFreshnessJudge& Judge, const THostTime& Now)
{
    QString Line = QString::fromStdString(Judge.StateText(Now.Steady));
    // Each part is added only when the judge has it: no age gives no age part, and an empty clock
    // text gives no clock part.
    if (const auto Age = Judge.DataAge(Now))
        Line += QStringLiteral(" \u00B7 data age ") + QString::fromStdString(DurationText(*Age));
    if (const std::string Clock = Judge.ClockText(); !Clock.empty())
        Line += QStringLiteral(" \u00B7 ") + QString::fromStdString(Clock);
    return Line;
}

TFreshnessIndicator::TFreshnessIndicator(QWidget* Parent) : QLabel(Parent)
{
    setObjectName(QStringLiteral("Freshness"));
    setTextFormat(Qt::RichText);
}

void TFreshnessIndicator::Show(const TFreshnessJudge& Judge, const THostTime& Now)
{
    const TFreshness State = Judge.State(Now.Steady);
    const QString Line = FreshnessLine(Judge, Now);
    // Skips setText when neither the state nor the words changed, so a tick with nothing new
    // repaints nothing. The empty-text test lets the first call through even when it matches the
    // defaults.
    if (State == FState && Line == FLine && !text().isEmpty())
        return;
    FState = State;
    FLine = Line;
    // The words are escaped because the label renders rich text.
    setText(QStringLiteral("<span style=\"color:%1\">\u25CF</span> %2")
                .arg(QLatin1String(MarkColour(Judge, Now.Steady)), Line.toHtmlEscaped()));
}

}  // namespace zelvo
