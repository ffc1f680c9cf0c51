#include "ui/freshness_indicator.h"

namespace zelvo {

namespace {

const char* MarkColour(TFreshness State)
{
    switch (State) {
    case fsLive:
        return "#3CB371";
    case fsStale:
        return "#E0A030";
    case fsNoLink:
        return "#E05050";
    case fsUnknown:
        break;
    }
    return "#8A8A8A";
}

}  // namespace

QString FreshnessWord(TFreshness State)
{
    switch (State) {
    case fsLive:
        return QStringLiteral("Live");
    case fsStale:
        return QStringLiteral("Stale");
    case fsNoLink:
        return QStringLiteral("No link");
    case fsUnknown:
        break;
    }
    return QStringLiteral("No data yet");
}

QColor FreshnessColor(TFreshness State)
{
    return QColor(QLatin1String(MarkColour(State)));
}

QString FreshnessLine(const TFreshnessJudge& Judge, const THostTime& Now)
{
    QString Line = QString::fromStdString(Judge.StateText(Now.Steady));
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
    if (State == FState && Line == FLine && !text().isEmpty())
        return;
    FState = State;
    FLine = Line;
    setText(QStringLiteral("<span style=\"color:%1\">\u25CF</span> %2")
                .arg(QLatin1String(MarkColour(State)), Line.toHtmlEscaped()));
}

}  // namespace zelvo
