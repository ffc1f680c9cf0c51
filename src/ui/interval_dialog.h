#pragma once
// TIntervalDialog: how often one sensor needs a bump test and a calibration,
// in days (0: none), as `journal interval` sets them. It shows the intervals
// the store keeps for the sensor chosen; Changes() is what differs from them.

#include "store/store.h"

#include <QDialog>

#include <cstdint>
#include <optional>
#include <vector>

class QComboBox;
class QSpinBox;

namespace zelvo {

struct TIntervalChange {
    TJournalKind Kind = TJournalKind::BumpTest;
    std::optional<double> Days;  // none: no interval
};

class TIntervalDialog : public QDialog {
    Q_OBJECT
public:
    TIntervalDialog(uint8_t Address, uint8_t Sensor, std::vector<TSensorMaintenance> Known, QWidget* Parent = nullptr);

    uint8_t Address() const;
    uint8_t Sensor() const;
    // The intervals set otherwise than the store keeps them.
    std::vector<TIntervalChange> Changes() const;

    QSpinBox& AddressEdit() const { return *FAddress; }
    QComboBox& SensorEdit() const { return *FSensor; }  // index = sensor - 1
    QSpinBox& BumpTestDays() const { return *FBumpTest; }
    QSpinBox& CalibrationDays() const { return *FCalibration; }

private:
    // The interval kept for the sensor chosen; 0 for none.
    int KnownDays(TJournalKind Kind) const;
    void ShowKnown();

    std::vector<TSensorMaintenance> FKnown;
    QSpinBox* FAddress = nullptr;
    QComboBox* FSensor = nullptr;
    QSpinBox* FBumpTest = nullptr;
    QSpinBox* FCalibration = nullptr;
};

}  // namespace zelvo
