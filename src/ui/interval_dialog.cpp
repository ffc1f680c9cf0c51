/*
 * Lets the user pick one address and sensor and edit its bump-test and calibration intervals in
 * whole days, where 0 reads "none". The intervals already kept arrive in Known. Each change of
 * address or sensor reloads both boxes from that list through ShowKnown. After the dialog closes,
 * a caller reads Address, Sensor and Changes, which compares each box with the kept value for the
 * sensor selected at that moment.
 */
#include "ui/interval_dialog.h"

#include "ui/sensor_choice.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace zelvo {

namespace {

constexpr int MaxIntervalDays = 36500;

}  // namespace

TIntervalDialog::TIntervalDialog(uint8_t Address, uint8_t Sensor, std::vector<TSensorMaintenance> Known,
                                 QWidget* Parent)
    : QDialog(Parent), FKnown(std::move(Known))
{
    setWindowTitle(tr("Bump test and calibration intervals"));
    // The address and sensor editors belong to TSensorChoice; the dialog keeps pointers to them
    // only to read their values and follow their changes.
    auto* Which = new TSensorChoice(Address, Sensor, this);
    FAddress = &Which->AddressEdit();
    FSensor = &Which->SensorEdit();
    // Both boxes get the same setup; at 0, the range minimum, the special value text makes the box
    // read "none" instead of "0 days".
    for (QSpinBox** Days : {&FBumpTest, &FCalibration}) {
        *Days = new QSpinBox(this);
        (*Days)->setRange(0, MaxIntervalDays);
        (*Days)->setSpecialValueText(tr("none"));
        (*Days)->setSuffix(tr(" days"));
    }
    auto* Note = new QLabel(tr("A sensor is due a tenth of the interval (at most 7 days) before the date its last "
                               "passed record sets, and overdue after it, or at once when it has never passed one."),
                            this);
    Note->setWordWrap(true);
    auto* Form = new QFormLayout;
    Form->addRow(tr("&Address, sensor"), Which);
    Form->addRow(tr("&Bump test every"), FBumpTest);
    Form->addRow(tr("&Calibration every"), FCalibration);
    auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Form);
    Layout->addWidget(Note);
    Layout->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Switching address or sensor overwrites both boxes with the kept values for the new choice,
    // so unsaved edits to the previous sensor are discarded.
    connect(FAddress, &QSpinBox::valueChanged, this, [this] { ShowKnown(); });
    connect(FSensor, &QComboBox::currentIndexChanged, this, [this] { ShowKnown(); });
    // Fills the boxes for the sensor passed in, since no change signal has fired yet.
    ShowKnown();
    // Widens the dialog to at least 420 pixels so the wrapped note has room; the height stays as
    // the layout asks, because expandedTo takes the larger value in each dimension.
    resize(sizeHint().expandedTo(QSize(420, 0)));
}

uint8_t TIntervalDialog::Address() const
{
    return uint8_t(FAddress->value());
}

uint8_t TIntervalDialog::Sensor() const
{
    // Combo index 0 is sensor 1, so for example index 2 gives sensor 3.
    return uint8_t(FSensor->currentIndex() + 1);
}

int TIntervalDialog::KnownDays(TJournalKind Kind) const
{
    // Linear search in which the first matching entry wins; its fractional interval is rounded to
    // nearest, halves away from zero, so 7.5 days shows as 8. Returns 0, shown as "none", when no
    // entry matches.
    for (const TSensorMaintenance& Item : FKnown)
        if (Item.Address == Address() && Item.Sensor == Sensor() && Item.Kind == Kind)
            return int(std::lround(Item.IntervalDays));
    return 0;
}

void TIntervalDialog::ShowKnown()
{
    FBumpTest->setValue(KnownDays(TJournalKind::BumpTest));
    FCalibration->setValue(KnownDays(TJournalKind::Calibration));
}

std::vector<TIntervalChange> TIntervalDialog::Changes() const
{
    // Holds at most two entries, bump test before calibration, and is empty when neither box
    // differs from its kept value.
    std::vector<TIntervalChange> Result;
    for (const auto& [Kind, Edit] : {std::pair{TJournalKind::BumpTest, FBumpTest},
                                     std::pair{TJournalKind::Calibration, FCalibration}}) {
        // An interval shown rounded (set in fractions by the tool) is left
        // as it is unless it is changed here.
        if (Edit->value() == KnownDays(Kind))
            continue;
        // A box at 0 yields an empty Days, which removes the interval; otherwise the whole days
        // are sent. Example: a kept value of 7.4 shows as 7, and setting the box to 10 yields Days
        // 10.0.
        Result.push_back({Kind, Edit->value() > 0 ? std::optional<double>(Edit->value()) : std::nullopt});
    }
    return Result;
}

}  // namespace zelvo
