#pragma once
// TRadioGroup: a titled box of radio buttons, one per item, laid out in a
// given number of columns and filled column by column. The selection is an
// item index, -1 for none.

#include <QGroupBox>
#include <QStringList>

#include <functional>

class QButtonGroup;
class QRadioButton;

namespace zelvo {

class TRadioGroup : public QGroupBox {
public:
    TRadioGroup(const QString& Title, const QStringList& Items, int Columns, QWidget* Parent = nullptr);

    int ItemIndex() const;
    // An index outside the items clears the selection.
    void SetItemIndex(int Index);
    int Count() const;
    QRadioButton* Button(int Index) const;

    // Raised on every change of the selection, by the user or by code.
    std::function<void(TRadioGroup* Sender)> OnClick;

protected:
    virtual void DoClick();

private:
    QButtonGroup* FButtons;
};

}  // namespace zelvo
