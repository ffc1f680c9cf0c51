/*
 * Builds the dialog that records one bump test or calibration and turns its fields into a journal
 * event. The constructor lays out a sensor chooser, two pairs of radio buttons, note, person and
 * time fields, with a due line above them. Changes to the address, sensor, person or result call
 * Update. Update refreshes the due line from the caller's DueText and enables Record only when a
 * result is chosen and the name is not blank. Event reads the fields as they stand into a
 * TJournalEvent.
 */
#include "ui/maintenance_dialog.h"

#include "device/register_map.h"
#include "ui/sensor_choice.h"

#include <algorithm>

#include <QButtonGroup>
#include <QDateTime>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zelvo {

namespace {

// Puts two radio buttons side by side, left-aligned by the stretch. The row owns the QButtonGroup,
// which makes the two buttons exclusive of each other only.
QWidget* RadioPair(QWidget* Parent, QRadioButton* First, QRadioButton* Second)
{
    auto* Row = new QWidget(Parent);
    auto* Layout = new QHBoxLayout(Row);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(First);
    Layout->addWidget(Second);
    Layout->addStretch(1);
    auto* Group = new QButtonGroup(Row);
    Group->addButton(First);
    Group->addButton(Second);
    return Row;
}

}  // namespace

TMaintenanceDialog::TMaintenanceDialog(uint8_t Address, uint8_t Sensor, const QString& Person, const QDateTime& Now,
                                       std::function<QString(uint8_t, uint8_t)> DueText, QWidget* Parent)
    : QDialog(Parent), FDueText(std::move(DueText))
{
    setWindowTitle(tr("Record bump test / calibration"));
    auto* Which = new TSensorChoice(Address, Sensor, this);
    FAddress = &Which->AddressEdit();
    FSensor = &Which->SensorEdit();

    FBumpTest = new QRadioButton(tr("&Bump test"), this);
    FCalibration = new QRadioButton(tr("&Calibration"), this);
    FBumpTest->setChecked(true);
    // No result is taken for granted.
    FPassed = new QRadioButton(tr("&Passed"), this);
    FFailed = new QRadioButton(tr("&Failed"), this);
    FNote = new QLineEdit(this);
    FNote->setPlaceholderText(tr("e.g. 50 ppm CO, alarm after 28 s"));
    FPerson = new QLineEdit(Person, this);
    FPerson->setPlaceholderText(tr("Who did it"));
    FTime = new QDateTimeEdit(Now, this);
    FTime->setCalendarPopup(true);
    FTime->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    FDue = new QLabel(this);
    FDue->setWordWrap(true);

    auto* Form = new QFormLayout;
    Form->addRow(tr("&Address, sensor"), Which);
    Form->addRow(tr("Kind"), RadioPair(this, FBumpTest, FCalibration));
    Form->addRow(tr("Result"), RadioPair(this, FPassed, FFailed));
    Form->addRow(tr("&Note"), FNote);
    Form->addRow(tr("B&y"), FPerson);
    Form->addRow(tr("&Done at"), FTime);
    auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    FRecord = Buttons->addButton(tr("&Record"), QDialogButtonBox::AcceptRole);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(FDue);
    Layout->addLayout(Form);
    Layout->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Kind and note are not connected because neither the due line nor Record's state depends on
    // them.
    connect(FAddress, &QSpinBox::valueChanged, this, [this] { Update(); });
    connect(FSensor, &QComboBox::currentIndexChanged, this, [this] { Update(); });
    connect(FPerson, &QLineEdit::textChanged, this, [this] { Update(); });
    for (QRadioButton* Button : {FPassed, FFailed})
        connect(Button, &QRadioButton::toggled, this, [this] { Update(); });
    // Run once so the due line and the still-disabled Record button match the starting values
    // before the dialog is shown.
    Update();
    // At least 460 px wide; the height is the size hint's.
    resize(sizeHint().expandedTo(QSize(460, 0)));
}

void TMaintenanceDialog::Update()
{
    // The combo index counts from 0, so index 2 asks for sensor 3. Without a DueText the line is
    // empty.
    const QString Due =
        FDueText ? FDueText(uint8_t(FAddress->value()), uint8_t(FSensor->currentIndex() + 1)) : QString();
    FDue->setText(Due);
    // Hidden when empty, so no blank line takes room above the form.
    FDue->setVisible(!Due.isEmpty());
    // Trimming keeps a name of only spaces from enabling Record.
    FRecord->setEnabled((FPassed->isChecked() || FFailed->isChecked()) && !FPerson->text().trimmed().isEmpty());
}

QString TMaintenanceDialog::DueLine() const
{
    return FDue->text();
}

TJournalEvent TMaintenanceDialog::Event() const
{
    TJournalEvent Event;
    Event.TimeMs = FTime->dateTime().toMSecsSinceEpoch();
    Event.Address = uint8_t(FAddress->value());
    Event.Sensor = uint8_t(FSensor->currentIndex() + 1);
    Event.Kind = FCalibration->isChecked() ? TJournalKind::Calibration : TJournalKind::BumpTest;
    // Anything but Failed gives "passed"; while no result is chosen, Record stays disabled.
    Event.State = FFailed->isChecked() ? "failed" : "passed";
    Event.Detail = FNote->text().trimmed().toStdString();
    Event.Person = FPerson->text().trimmed().toStdString();
    return Event;
}

}  // namespace zelvo
