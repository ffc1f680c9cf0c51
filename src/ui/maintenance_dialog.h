#pragma once
// TMaintenanceDialog: "Record bump test / calibration" for one sensor: which
// device and sensor, bump test or calibration, passed or failed (no default:
// a record says what was found), a note, who did it (the caller remembers
// the name for the next record) and when (now unless changed). Record stays
// disabled until a result and a name are given. Above the fields a line says
// what is due for the sensor chosen, from the caller's DueText.

#include "store/journal_event.h"

#include <QDialog>

#include <cstdint>
#include <functional>

class QAbstractButton;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace zelvo {

class TMaintenanceDialog : public QDialog {
    Q_OBJECT
public:
    // Sensor 1..8; Now is the time offered; DueText tells what is due for an
    // address and sensor (may be empty).
    TMaintenanceDialog(uint8_t Address, uint8_t Sensor, const QString& Person, const QDateTime& Now,
                       std::function<QString(uint8_t Address, uint8_t Sensor)> DueText, QWidget* Parent = nullptr);

    // The record as entered, not yet stored (Id 0).
    TJournalEvent Event() const;

    QSpinBox& AddressEdit() const { return *FAddress; }
    QComboBox& SensorEdit() const { return *FSensor; }  // index = sensor - 1
    QRadioButton& BumpTest() const { return *FBumpTest; }
    QRadioButton& Calibration() const { return *FCalibration; }
    QRadioButton& Passed() const { return *FPassed; }
    QRadioButton& Failed() const { return *FFailed; }
    QLineEdit& NoteEdit() const { return *FNote; }
    QLineEdit& PersonEdit() const { return *FPerson; }
    QDateTimeEdit& TimeEdit() const { return *FTime; }
    QAbstractButton& RecordButton() const { return *FRecord; }
    QString DueLine() const;

private:
    void Update();

    std::function<QString(uint8_t, uint8_t)> FDueText;
    QSpinBox* FAddress = nullptr;
    QComboBox* FSensor = nullptr;
    QRadioButton* FBumpTest = nullptr;
    QRadioButton* FCalibration = nullptr;
    QRadioButton* FPassed = nullptr;
    QRadioButton* FFailed = nullptr;
    QLineEdit* FNote = nullptr;
    QLineEdit* FPerson = nullptr;
    QDateTimeEdit* FTime = nullptr;
    QLabel* FDue = nullptr;
    QAbstractButton* FRecord = nullptr;
};

}  // namespace zelvo
