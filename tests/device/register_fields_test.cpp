// The decoded items and the registers they come from: every register of the
// image is changed in turn and the items that changed with it must be those
// the map names for it; every register the map names for an item must be
// able to change it. A decoder that reads a register the map does not name
// fails here.

#include "device/register_fields.h"

#include "device/zelvo_modbus.h"
#include "sim/simulated_register_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace zelvo {
namespace {

using ::testing::HasSubstr;

uint32_t Bits(float Value)
{
    uint32_t Result = 0;
    std::memcpy(&Result, &Value, sizeof Result);
    return Result;
}

// What the device component holds for Field, raw (not a text, which might
// round a change away).
std::vector<uint64_t> Raw(const TZelvoModbus& Device, const TDecodedField& Field)
{
    const int32_t I = Field.Sensor;
    switch (Field.Kind) {
    case dfGeneration: return {Device.oModbusType};
    case dfRelays: return {Device.oRelaisStatus};
    case dfTimers: return {Device.oTimerStatus};
    case dfDeviceStatus: return {uint64_t(Device.iSensorDeviceStatus)};
    case dfFlow: return {uint64_t(Device.iSensorDurchfluss)};
    case dfDataSetTime: return {uint64_t(Device.dtLastDataRead * 86400.0)};
    case dfReadCounter: return {uint64_t(Device.iSensorReadCounter)};
    case dfSensorStatus: return {Device.oSensorMessFlag[I]};
    case dfTemperature: return {Bits(Device.oTemperatur[I])};
    case dfValue: return {Bits(Device.oValue[I])};
    case dfUnit: return {Device.oMasseinheit[I]};
    case dfGas: return {Device.oGas[I]};
    case dfMilliVolts: return {Bits(Device.omV[I])};
    }
    return {};
}

class RegisterFieldsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TSimulatedRegisterImage Image;
        Image.Update(45000.5, 100.0);
        for (int32_t n = 0; n < SensorRegisterCount; ++n)
            Base[n] = Image.Register(n);
    }

    // Decodes Image afresh and returns every item's raw value.
    std::map<size_t, std::vector<uint64_t>> Decode(const std::array<uint16_t, SensorRegisterCount>& Image)
    {
        TZelvoModbus Device(nullptr, [] { return std::vector<std::string>{}; });
        Device.oSensorData = Image;
        Device.DecodeSensorData();
        std::map<size_t, std::vector<uint64_t>> Values;
        const auto Fields = DecodedFields();
        for (size_t i = 0; i < Fields.size(); ++i)
            Values[i] = Raw(Device, Fields[i]);
        return Values;
    }

    std::array<uint16_t, SensorRegisterCount> Base{};
};

TEST_F(RegisterFieldsTest, EveryDecodedItemReadsOnlyTheRegistersTheMapNames)
{
    const auto Fields = DecodedFields();
    const auto Before = Decode(Base);
    // Which items each register could change, found by changing it.
    std::vector<std::vector<size_t>> Changed(Fields.size());
    for (int32_t n = 0; n < SensorRegisterCount; ++n) {
        SCOPED_TRACE("register " + std::to_string(n));
        for (const uint16_t Mask : {0x00FF, 0xFF00, 0x0001, 0x0100, 0x8000, 0x0080}) {
            auto Image = Base;
            Image[n] ^= Mask;
            const auto After = Decode(Image);
            for (size_t f = 0; f < Fields.size(); ++f) {
                // The generation register decides whether anything else is
                // decoded at all; that gate is no reading of the item.
                if (After.at(f) == Before.at(f) || (n == reg::Generation && Fields[f].Kind != dfGeneration))
                    continue;
                const auto Named = FieldRegisters(Fields[f]);
                EXPECT_NE(std::find(Named.begin(), Named.end(), n), Named.end())
                    << FieldName(Fields[f]) << " changed with a register the map does not name";
                Changed[f].push_back(static_cast<size_t>(n));
            }
        }
    }
    for (size_t f = 0; f < Fields.size(); ++f)
        for (const int32_t n : FieldRegisters(Fields[f]))
            EXPECT_NE(std::find(Changed[f].begin(), Changed[f].end(), size_t(n)), Changed[f].end())
                << FieldName(Fields[f]) << " never changed with register " << n << ", which the map names";
}

TEST_F(RegisterFieldsTest, MapWorksBothWays)
{
    for (const TDecodedField& Field : DecodedFields())
        for (const int32_t n : FieldRegisters(Field)) {
            const auto Fed = FieldsOfRegister(n);
            EXPECT_NE(std::find(Fed.begin(), Fed.end(), Field), Fed.end()) << FieldName(Field) << " / " << n;
        }
    // The generation register is the only one read beyond the sensor blocks;
    // 95 is shown but decodes to nothing.
    EXPECT_EQ(FieldsOfRegister(95), std::vector<TDecodedField>{});
    EXPECT_EQ(FieldsOfRegister(90), (std::vector<TDecodedField>{{dfGeneration, -1}}));
    EXPECT_EQ(FieldsOfRegister(2), (std::vector<TDecodedField>{{dfDeviceStatus, -1}, {dfFlow, -1}}));
}

TEST_F(RegisterFieldsTest, TooltipsNameRegistersWordsAndResult)
{
    TZelvoModbus Device(nullptr, [] { return std::vector<std::string>{}; });
    Device.oSensorData = Base;
    Device.oSensorData[reg::Values + 2] = 0xCCCD;  // sensor 1's value: 20.9
    Device.oSensorData[reg::Values + 3] = 0x41A7;
    Device.DecodeSensorData();
    EXPECT_EQ(FieldTooltip(Device, {dfValue, 1}), "Registers 11\u201312: CCCD 41A7 \u2192 " + Device.GetValueStr(1));
    EXPECT_THAT(Device.GetValueStr(1), HasSubstr("20"));
    // The simulated sensor 6 has a thermocouple break: its registers hold no reading.
    EXPECT_THAT(FieldTooltip(Device, {dfValue, 6}), HasSubstr(" \u2192 \u2014"));
    EXPECT_THAT(FieldTooltip(Device, {dfGas, 3}), HasSubstr("Register 74 (high byte): "));
    EXPECT_EQ(FieldTooltip(Device, {dfTimers, -1}), "No register carries the timers");
    // The second sensor (index 1) is sensor 2 to people.
    EXPECT_EQ(RegisterTooltip(12), "Register 12 feeds: value of sensor 2 (11\u201312)");
    EXPECT_EQ(RegisterTooltip(2), "Register 2 feeds: device status (high byte), flow (low byte)");
    EXPECT_EQ(RegisterTooltip(95), "Register 95 feeds nothing decoded");
}

}  // namespace
}  // namespace zelvo
