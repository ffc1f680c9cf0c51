/*
 * Reads a spin box's number from its raw text. validate accepts every keystroke, and both
 * valueFromText and TypedValue go through SpinEditValue, so "12abc" gives 0 and 150 with a maximum
 * of 100 gives 100.
 */
#include "ui/spin_edit.h"

#include <algorithm>

namespace zelvo {

int32_t SpinEditValue(const QString& Text, int32_t Min, int32_t Max)
{
    bool Ok = false;
    int32_t Value = Text.trimmed().toInt(&Ok, 10);
    if (!Ok)
        Value = 0;
    return std::clamp(Value, Min, Max);
}

TModbusSpinEdit::TModbusSpinEdit(QWidget* Parent) : QSpinBox(Parent)
{
    setKeyboardTracking(true);
}

int32_t TModbusSpinEdit::TypedValue() const
{
    return SpinEditValue(text(), minimum(), maximum());
}

QValidator::State TModbusSpinEdit::validate(QString&, int&) const
{
    return QValidator::Acceptable;
}

int TModbusSpinEdit::valueFromText(const QString& Text) const
{
    return SpinEditValue(Text, minimum(), maximum());
}

}  // namespace zelvo
