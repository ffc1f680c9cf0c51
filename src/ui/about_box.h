#pragma once
// Help -> About: the program's name, version and licence.

#include <QString>

class QWidget;

namespace zelvo {

// The licence the program is distributed under, as About names it.
// As the package states it (dist/debian/copyright.in).
inline constexpr const char* ProgramLicence = "Proprietary, all rights reserved";

// The box's text: program name, version (QCoreApplication's application
// version, "unknown" when none is set) and licence.
QString AboutText();
void ShowAbout(QWidget* Parent);

}  // namespace zelvo
