/*
 * Pairs an address spin box (1 to 255) with a combo box of sensors numbered 1 to SensorCount, side
 * by side without margins.
 */
#include "ui/sensor_choice.h"

#include "device/register_map.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSpinBox>

#include <algorithm>

namespace zelvo {

TSensorChoice::TSensorChoice(uint8_t Address, uint8_t Sensor, QWidget* Parent) : QWidget(Parent)
{
    FAddress = new QSpinBox(this);
    FAddress->setRange(1, 255);
    FAddress->setValue(Address);
    FSensor = new QComboBox(this);
    for (int Number = 1; Number <= SensorCount; ++Number)
        FSensor->addItem(tr("Sensor %1").arg(Number));
    // Clamps the sensor number into range and makes it zero-based: 0 or 1 selects "Sensor 1", and
    // anything above SensorCount selects the last sensor.
    FSensor->setCurrentIndex(std::clamp(int(Sensor), 1, int(SensorCount)) - 1);
    auto* Layout = new QHBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(FAddress);
    Layout->addWidget(FSensor, 1);
}

}  // namespace zelvo
