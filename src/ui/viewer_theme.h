#pragma once
// TViewerTheme: the look the viewer is drawn in, chosen under View -> Theme
// and kept in the settings file. "Carbon" is the viewer's own dark look; the
// other choice gives the desktop back its own style and colours, as they
// were when this object was made (before Carbon replaced them).

#include <QPalette>
#include <QString>

#include <functional>
#include <string>

class QApplication;

namespace zelvo {

enum TThemeChoice { thCarbon, thSystem };

// The settings file's names: "Carbon", "System". An unknown name is Carbon.
std::string ThemeSettingName(TThemeChoice Theme);
TThemeChoice ThemeFromSettingName(const std::string& Name);

class TViewerTheme {
public:
    // Remembers App's style and colours as the system's.
    explicit TViewerTheme(QApplication& App);

    // Applies Theme to the whole application. Carbon falls back to the
    // system look, with OnFailed told why, when it cannot be applied.
    void Apply(TThemeChoice Theme);
    TThemeChoice Current() const { return FCurrent; }

    std::function<void(const QString& Message)> OnFailed;

private:
    void ApplySystem();

    QApplication& FApp;
    QString FSystemStyle;
    QPalette FSystemPalette;
    QString FSystemStyleSheet;
    TThemeChoice FCurrent = thSystem;
};

}  // namespace zelvo
