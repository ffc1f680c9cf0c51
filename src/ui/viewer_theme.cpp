#include "ui/viewer_theme.h"

#include "ui/carbon_theme.h"

#include <QApplication>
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

void TViewerTheme::Apply(TThemeChoice Theme)
{
    if (Theme == thCarbon) {
        if (ApplyCarbonTheme(FApp)) {
            FCurrent = thCarbon;
            return;
        }
        if (OnFailed)
            OnFailed(QStringLiteral("The visual style \"%1\" could not be applied; the default look is used.")
                         .arg(QString::fromLatin1(CarbonThemeName)));
    }
    ApplySystem();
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
