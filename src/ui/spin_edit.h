#pragma once
// TModbusSpinEdit: the numeric spin editor of the grid. Like a classic spin
// edit it lets the user type anything; the number is read from the text when
// the edit is committed (SpinEditValue), so "150" gives the maximum and a
// text that is no number gives 0.

#include <QSpinBox>

#include <cstdint>

namespace zelvo {

// Text as a whole decimal number (surrounding blanks allowed), 0 when it is
// none, then brought into Min..Max.
int32_t SpinEditValue(const QString& Text, int32_t Min, int32_t Max);

class TModbusSpinEdit : public QSpinBox {
public:
    explicit TModbusSpinEdit(QWidget* Parent = nullptr);

    // SpinEditValue of what the user typed.
    int32_t TypedValue() const;

protected:
    QValidator::State validate(QString& Input, int& Pos) const override;
    int valueFromText(const QString& Text) const override;
};

}  // namespace zelvo
