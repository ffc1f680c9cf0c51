#pragma once
// TSensorChoice: the address and the sensor (1..8) a maintenance record or
// interval is for, side by side, as the record and interval dialogs ask.

#include <QWidget>

#include <cstdint>

class QComboBox;
class QSpinBox;

namespace zelvo {

class TSensorChoice : public QWidget {
    Q_OBJECT
public:
    TSensorChoice(uint8_t Address, uint8_t Sensor, QWidget* Parent);

    QSpinBox& AddressEdit() const { return *FAddress; }
    QComboBox& SensorEdit() const { return *FSensor; }  // index = sensor - 1

private:
    QSpinBox* FAddress = nullptr;
    QComboBox* FSensor = nullptr;
};

}  // namespace zelvo
