/*
 * Gives Qt the viewer's name, display name, version and desktop file name, then sets the window
 * icon from the installed icon theme once QApplication exists.
 */
#include "app/application_identity.h"

#include "version/version.h"

#include <QApplication>
#include <QIcon>

namespace zelvo {

void SetViewerIdentity()
{
    QApplication::setApplicationName(QStringLiteral("zelvo-modbus-viewer"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zelvo-Modbus-Viewer"));
    QApplication::setApplicationVersion(QString::fromLatin1(ProgramVersion()));
    QApplication::setDesktopFileName(QString::fromLatin1(ViewerApplicationId));
}

void SetViewerWindowIcon()
{
    // Found once installed; a build tree run keeps Qt's default icon.
    const QIcon Icon = QIcon::fromTheme(QString::fromLatin1(ViewerApplicationId));
    // A null icon means the theme has no such entry, so Qt's default icon stays.
    if (!Icon.isNull())
        QApplication::setWindowIcon(Icon);
}

}  // namespace zelvo
