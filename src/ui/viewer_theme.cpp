#include "ui/viewer_theme.h"

#include "ui/carbon_theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QStyle>
#include <QStyleFactory>

namespace zelvo {

namespace {
constexpr const char* SystemThemeName = "System";
}

std::string ThemeSettingName(TThemeChoice Theme)
{
    return Theme == thSystem ? SystemThemeName : CarbonThemeName;
}

TThemeChoice ThemeFromSettingName(const std::string& Name)
{
    return QString::fromStdString(Name).compare(QLatin1String(SystemThemeName), Qt::CaseInsensitive) == 0 ? thSystem
                                                                                                         : thCarbon;
}

TViewerTheme::TViewerTheme(QApplication& App)
    : FApp(App), FSystemStyle(App.style()->name()), FSystemPalette(App.palette()), FSystemStyleSheet(App.styleSheet())
{
}

namespace {

// Qt hands a new application palette to the widgets in no set order; a
// widget that takes it before its parent keeps the old colours (a dock, its
// title and everything in it). So every widget takes it again, parents
// first.
void ResolvePalettesAgain(QWidget& Widget)
{
    QEvent Changed(QEvent::ApplicationPaletteChange);
    QCoreApplication::sendEvent(&Widget, &Changed);
    for (QObject* Child : Widget.children())
        if (auto* ChildWidget = qobject_cast<QWidget*>(Child))
            ResolvePalettesAgain(*ChildWidget);
}

}  // namespace

void TViewerTheme::Apply(TThemeChoice Theme)
{
    if (Theme == thCarbon && ApplyCarbonTheme(FApp)) {
        FCurrent = thCarbon;
    } else {
        if (Theme == thCarbon && OnFailed)
            OnFailed(QStringLiteral("The visual style \"%1\" could not be applied; the default look is used.")
                         .arg(QString::fromLatin1(CarbonThemeName)));
        ApplySystem();
    }
    for (QWidget* Window : QApplication::topLevelWidgets())
        ResolvePalettesAgain(*Window);
}

void TViewerTheme::ApplySystem()
{
    FApp.setStyleSheet(FSystemStyleSheet);
    if (QStyle* Style = QStyleFactory::create(FSystemStyle))
        FApp.setStyle(Style);  // the application takes it
    FApp.setPalette(FSystemPalette);
    FCurrent = thSystem;
}

}  // namespace zelvo
