/*
 * Parses edit text as a 64-bit decimal integer with std::from_chars. On failure it focuses the box
 * before raising, so the user is returned to the field at fault.
 */
#include "ui/integer_edit_check.h"

#include "modbus/errors.h"

#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QString>

#include <charconv>
#include <string>

namespace zelvo {

namespace {

// The box can take the focus only while it is shown and enabled, as on a
// page that is not the current one it is not.
void FocusWhenPossible(QLineEdit* Edit)
{
    if (Edit->isVisible() && Edit->isEnabled())
        Edit->setFocus(Qt::OtherFocusReason);
}

// Only the first %s is replaced; a format without one comes back unchanged.
std::string WithText(const char* Format, const QString& Text)
{
    std::string result = Format;
    const auto at = result.find("%s");
    if (at != std::string::npos)
        result.replace(at, 2, Text.toStdString());
    return result;
}

}  // namespace

bool ReadInteger(const QString& Text, int64_t& Value)
{
    const std::string digits = Text.trimmed().toStdString();
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    // from_chars takes a minus but no plus.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
        ++first;
    int64_t result = 0;
    const auto [end, error] = std::from_chars(first, last, result);
    // Overflow sets the error. Trailing text leaves end short: "12a" stops at the a. Value is left
    // untouched whenever parsing fails.
    if (error != std::errc() || end != last || first == last)
        return false;
    Value = result;
    return true;
}

int64_t CheckIntegerEdit(QLineEdit* Edit, int64_t Min, int64_t Max)
{
    int64_t value = 0;
    if (!ReadInteger(Edit->text(), value)) {
        FocusWhenPossible(Edit);
        throw rezidiz::ERezIdizError(WithText(msg::NotAnInteger, Edit->text()));
    }
    // Min equal to Max, 0 and 0 for example, turns the range check off.
    if (Min != Max && (value < Min || value > Max)) {
        FocusWhenPossible(Edit);
        rezidiz::RaiseError(msg::ValueNotInRange, Min, Max);
    }
    return value;
}

void SetEditEnabled(QLineEdit* Edit, bool Enabled)
{
    Edit->setEnabled(Enabled);
    const QPalette standard = QApplication::palette(Edit);
    QPalette palette = Edit->palette();
    // The background is taken from the application palette's Active group: Base when enabled,
    // Button when disabled.
    palette.setColor(QPalette::Base, standard.color(QPalette::Active, Enabled ? QPalette::Base : QPalette::Button));
    Edit->setPalette(palette);
}

}  // namespace zelvo
