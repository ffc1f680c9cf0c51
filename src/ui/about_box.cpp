/*
 * Builds the About box's HTML from the application version (or "unknown" when none is set) and the
 * licence constant, then shows it in Qt's standard about box.
 */
#include "ui/about_box.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace zelvo {

QString AboutText()
{
    QString Version = QCoreApplication::applicationVersion();
    if (Version.isEmpty())
        Version = QStringLiteral("unknown");
    // The version is HTML-escaped because it is placed inside markup.
    return QStringLiteral("<h3>Zelvo-Modbus-Viewer</h3>"
                          "<p>Version %1</p>"
                          "<p>Live view of a Zelvo gas monitor on a serial Modbus line (RTU or ASCII).</p>"
                          "<p>Licence: %2</p>")
        .arg(Version.toHtmlEscaped(), QString::fromLatin1(ProgramLicence));
}

void ShowAbout(QWidget* Parent)
{
    QMessageBox::about(Parent, QStringLiteral("About Zelvo-Modbus-Viewer"), AboutText());
}

}  // namespace zelvo
