/*
 * Shows a titled box of radio buttons backed by a QButtonGroup whose button ids are the item
 * indices, so the group's checked id is the selection and -1 means none. Every change of
 * selection, from a click or from SetItemIndex, ends in DoClick, which calls OnClick when it is
 * set.
 */
#include "ui/radio_group.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>
#include <QStringList>

namespace zelvo {

TRadioGroup::TRadioGroup(const QString& Title, const QStringList& Items, int Columns, QWidget* Parent)
    : QGroupBox(Title, Parent), FButtons(new QButtonGroup(this))
{
    auto* layout = new QGridLayout(this);
    const int count = static_cast<int>(Items.size());
    // Rows per column, rounded up. With 7 items in 3 columns this gives 3, so items 0-2 fill
    // column 0, items 3-5 fill column 1 and item 6 goes in column 2. One column or fewer puts
    // every item in a single column.
    const int perColumn = Columns > 1 ? (count + Columns - 1) / Columns : count;
    for (int i = 0; i < count; ++i) {
        auto* button = new QRadioButton(Items[i], this);
        FButtons->addButton(button, i);
        layout->addWidget(button, perColumn > 0 ? i % perColumn : 0, perColumn > 0 ? i / perColumn : 0);
    }
    // Only the switch-on of the new item counts, so one change raises once.
    connect(FButtons, &QButtonGroup::idToggled, this, [this](int, bool Checked) {
        if (Checked)
            DoClick();
    });
}

int TRadioGroup::ItemIndex() const { return FButtons->checkedId(); }

void TRadioGroup::SetItemIndex(int Index)
{
    // Checking a valid button lets the exclusive group uncheck the old one, and the idToggled
    // handler then raises OnClick once.
    if (Index >= 0 && Index < Count()) {
        FButtons->button(Index)->setChecked(true);
        return;
    }
    // Clearing an already empty selection raises nothing. DoClick is called directly because the
    // toggled handler ignores switch-offs.
    if (QAbstractButton* checked = FButtons->checkedButton()) {
        // An exclusive group never lets its last button go.
        FButtons->setExclusive(false);
        checked->setChecked(false);
        FButtons->setExclusive(true);
        DoClick();
    }
}

int TRadioGroup::Count() const { return static_cast<int>(FButtons->buttons().size()); }

QRadioButton* TRadioGroup::Button(int Index) const
{
    return static_cast<QRadioButton*>(FButtons->button(Index));
}

void TRadioGroup::DoClick()
{
    if (OnClick)
        OnClick(this);
}

}  // namespace zelvo
