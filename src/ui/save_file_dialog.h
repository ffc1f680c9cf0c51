#pragma once
// Asking where to save a file (traffic, service snapshot, readings log). The
// dialog offers a dated name ("zelvo-traffic-2026-12-17-213005"), and a name
// typed without a suffix gets the one of the chosen filter, so "traffic"
// saved as CSV becomes "traffic.csv".

#include <QDateTime>
#include <QString>
#include <QStringList>

class QWidget;

namespace zelvo {

struct TSaveFileChoice {
    QString Path;    // empty when the user cancelled
    QString Filter;  // the filter chosen, as given
};

// "csv" of "CSV files (*.csv)"; empty for a filter that names no single
// suffix ("All files (*)").
QString FilterSuffix(const QString& Filter);
// Path with Filter's suffix appended when its file name has no suffix.
QString WithFilterSuffix(const QString& Path, const QString& Filter);
// Stem, the date and, WithTime, the time of When: "zelvo-log-2026-12-17",
// "zelvo-traffic-2026-12-17-213005".
QString DatedFileName(const QString& Stem, const QDateTime& When, bool WithTime = true);

struct TSaveFileQuestion {
    QString Caption;
    QStringList Filters;  // the first is chosen at first
    QString Stem;         // of the dated name offered
    bool DatedWithTime = true;
    // Off for a file that is continued rather than replaced (a log).
    bool ConfirmOverwrite = true;
};

// Asks with the desktop's file dialog.
TSaveFileChoice AskSaveFile(QWidget* Parent, const TSaveFileQuestion& Question);

}  // namespace zelvo
