#pragma once
// Number fields of the settings dialog: reading an edit box as an integer,
// the check that raises with the dialog's own messages, and switching a box
// on and off together with its background.

#include <cstdint>

class QLineEdit;
class QString;

namespace zelvo {

namespace msg {
inline constexpr const char* NotAnInteger = "'%s' ist kein gültiger Integerwert";
inline constexpr const char* ValueNotInRange = "Wert muss zwischen %d und %d liegen";
}  // namespace msg

// Text as a 64-bit signed decimal (spaces around it and a sign allowed);
// false when it is none or does not fit.
bool ReadInteger(const QString& Text, int64_t& Value);

// The box's number. Raises rezidiz::ERezIdizError NotAnInteger with the text
// when it holds none; when Min differs from Max, raises ValueNotInRange with
// Min and Max for a number outside them. Either way the box gets the focus
// first when it can take it.
int64_t CheckIntegerEdit(QLineEdit* Edit, int64_t Min, int64_t Max);

// Enables or disables the box and gives it the window colour (enabled) or the
// button-face colour (disabled) as its background.
void SetEditEnabled(QLineEdit* Edit, bool Enabled);

}  // namespace zelvo
