#pragma once
// "Carbon": the viewer's dark look. The Fusion style with a dark palette and a
// small style sheet for the header, status bar and tool tips.

#include <QPalette>
#include <QString>

class QApplication;

namespace zelvo {

inline constexpr const char* CarbonThemeName = "Carbon";

QPalette CarbonPalette();
QString CarbonStyleSheet();

// Applies the theme to App; false (and App untouched) when the Fusion style
// is not available, so the program goes on with the default look.
bool ApplyCarbonTheme(QApplication& App);

}  // namespace zelvo
