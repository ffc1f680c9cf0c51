#pragma once
// TZelvoModbus: one Zelvo gas monitor on the serial line. It keeps the last
// image of the device's first 100 holding registers, the device state decoded
// from it, and gives the texts, bits and picture indices the viewer shows.
// Main thread only.

#include "device/date_time.h"
#include "device/register_map.h"
#include "device/zelvo_types.h"
#include "modbus/connection.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelvo {

class TZelvoModbus {
public:
    using TNotifyEvent = std::function<void(TZelvoModbus* Sender)>;

    TZelvoModbus();
    virtual ~TZelvoModbus();

    TZelvoModbus(const TZelvoModbus&) = delete;
    TZelvoModbus& operator=(const TZelvoModbus&) = delete;

    // Sets oModbusType from the value of the generation register.
    void DetectModbusType(uint16_t Value);
    // Decodes oSensorData into the fields below (all of them only for
    // generation V6; otherwise just oModbusType), then raises OnRefresh.
    void DecodeSensorData();

    // The getters never fail: an index out of range gives 0, false, an empty
    // text or ImageNone.
    uint16_t GetRegisterData(int32_t Index) const;
    float GetmV(int32_t Index) const;
    float GetTemperatur(int32_t Index) const;
    float GetValue(int32_t Index) const;
    std::string GetmVStr(int32_t Index) const;          // "12.50 mV"
    std::string GetTemperaturStr(int32_t Index) const;  // "21.00 °C"
    std::string GetValueStr(int32_t Index) const;       // "1,234.50"
    std::string GetSensorStr(int32_t Index) const;      // state of the sensor's status flag
    int32_t GetImageIndex(int32_t Index) const;         // picture of that state
    std::string GetMasseinheitStr(int32_t Index) const;
    std::string GetGasnameStr(int32_t Index) const;
    bool GetRelaisBit(int32_t Index) const;  // relays 0..8
    bool GetTimerBit(int32_t Index) const;   // timers 0..7

    // ImageOkButton while the connection is open, ImageStop while closed.
    int32_t StatusImage() const;
    // Name of iModbusProtokoll; "???" for a value without one.
    std::string ModbusProtokoll() const;
    // Name of the protocol generation; "???" when unknown.
    std::string ModbusTyp() const;

    TNotifyEvent OnRefresh;

    // The device's state. The grid and its editors read and write these
    // directly; they change otherwise only through a successful read of the
    // whole image and its decoding. Zero until the first such read.
    std::array<uint16_t, SensorRegisterCount> oSensorData{};  // register n at index n
    std::unique_ptr<rezidiz::TModbusConnection> oZelvoModbusConnection;
    int32_t oComIndex = -1;  // into oComList; -1 for none
    std::vector<std::string> oComList;
    TModbusProtokoll iModbusProtokoll = mbpRTU;
    uint32_t iModbusAdress = 0;
    TModbusType oModbusType = mdtUnknow;
    uint16_t iReadRegister = 0;
    uint16_t iReadRegisterValue = 0;
    int32_t iSensorReadCounter = 0;
    TDateTime dtLastDataRead = 0;  // 0 when the device sent no valid date and time
    uint16_t oRelaisStatus = 0;
    uint8_t oTimerStatus = 0;  // no register of the device carries it
    int32_t iSensorDurchfluss = 0;  // flow, 0..255
    int32_t iSensorDeviceStatus = 0;  // 0..255
    std::array<uint8_t, SensorCount> oSensorMessFlag{};
    std::array<float, SensorCount> oTemperatur{};
    std::array<float, SensorCount> oValue{};
    std::array<float, SensorCount> oValueEx{};
    std::array<float, SensorCount> omV{};
    std::array<uint8_t, SensorCount> oSensorTyp{};  // no register of the device carries it
    std::array<uint8_t, SensorCount> oGas{};  // index into GasNames
    std::array<uint8_t, SensorCount> oMasseinheit{};  // index into UnitNames

protected:
    virtual void DoRefresh();
};

}  // namespace zelvo
