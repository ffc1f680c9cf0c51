// The simulated device's register image, read back through the device
// model's own decoding: it must look like a real gas monitor.

#include "device/zelvo_modbus.h"
#include "device/zelvo_texts.h"
#include "sim/simulated_register_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace zelvo {
namespace {

// 15 June 2024, 14:30:20.
const TDateTime Moment = *EncodeDateTime({2024, 6, 15, 14, 30, 20, 0});

// Copies the image's first SensorRegisterCount registers into the model's raw sensor buffer and
// runs the model's own decoding, so each test judges the image only by what the model makes of it.
void Decode(const TSimulatedRegisterImage& Image, TZelvoModbus& Device)
{
    for (int32_t i = 0; i < SensorRegisterCount; ++i)
        Device.oSensorData[static_cast<size_t>(i)] = Image.Register(i);
    Device.DecodeSensorData();
}

TEST(SimulatedRegisterImage, DecodesAsAPlausibleGasMonitor)
{
    TSimulatedRegisterImage image;
    image.Update(Moment + 0.6 / 86400, 75.0);  // the odd second is rounded down
    TZelvoModbus device;
    Decode(image, device);

    EXPECT_EQ(device.ModbusTyp(), ModbusTypeV6Name);
    // The tolerance of 1e-9 of a day is under a tenth of a millisecond, so a 0.6 s fraction left
    // in the decoded time would fail here.
    EXPECT_NEAR(device.dtLastDataRead, Moment, 1e-9);
    EXPECT_GT(device.iSensorDurchfluss, 0);
    EXPECT_TRUE(device.GetRelaisBit(0));

    std::set<std::string> states;
    std::set<std::string> gases;
    // Each sensor must have a gas name that is neither empty nor a single blank, a unit, and a
    // finite, non-negative value; its temperature must lie between 15 and 40 degrees.
    for (int32_t i = 0; i < SensorCount; ++i) {
        SCOPED_TRACE(i);
        states.insert(device.GetSensorStr(i));
        gases.insert(device.GetGasnameStr(i));
        EXPECT_NE(device.GetGasnameStr(i), "");
        EXPECT_NE(device.GetGasnameStr(i), " ");
        EXPECT_NE(device.GetMasseinheitStr(i), "");
        EXPECT_TRUE(std::isfinite(device.GetValue(i)));
        EXPECT_GE(device.GetValue(i), 0.0f);
        EXPECT_TRUE(std::isfinite(device.oValueEx[static_cast<size_t>(i)]));
        EXPECT_GT(device.GetTemperatur(i), 15.0f);
        EXPECT_LT(device.GetTemperatur(i), 40.0f);
        EXPECT_GE(device.GetmV(i), 0.0f);
    }
    // The set of names has SensorCount entries only if no two sensors share a gas.
    EXPECT_EQ(gases.size(), static_cast<size_t>(SensorCount));
    // At least one sensor must be in each of the three states: OK, warming up and thermocouple
    // break.
    EXPECT_TRUE(states.count(std::string(SensorOkText)));
    EXPECT_TRUE(states.count(std::string(SensorWarmupText)));
    EXPECT_TRUE(states.count(std::string(SensorThermocoupleBreakText)));
    // A sensor in error shows on the fault relay.
    EXPECT_TRUE(device.GetRelaisBit(8));
}

TEST(SimulatedRegisterImage, ReadingsDriftSlowly)
{
    TSimulatedRegisterImage image;
    TZelvoModbus before;
    TZelvoModbus second;
    TZelvoModbus minutes;
    // The second argument moves by 1 and then by 180 from the first update, with the same date
    // passed each time.
    image.Update(Moment, 100.0);
    Decode(image, before);
    image.Update(Moment, 101.0);
    Decode(image, second);
    image.Update(Moment, 280.0);
    Decode(image, minutes);

    int moved = 0;
    for (int32_t i = 0; i < SensorCount; ++i) {
        SCOPED_TRACE(i);
        // The bound is relative but never below 1, so near zero it is absolute: a value of 50 may
        // move by less than 1.0, a value of 0.3 by less than 0.02.
        const float span = std::max(1.0f, std::fabs(before.GetValue(i)));
        EXPECT_LT(std::fabs(second.GetValue(i) - before.GetValue(i)), 0.02f * span);
        // Counts the sensors whose value changed at all across the larger step.
        if (minutes.GetValue(i) != before.GetValue(i))
            ++moved;
    }
    EXPECT_GE(moved, SensorCount - 1);  // all but the broken sensor
}

TEST(SimulatedRegisterImage, TheReadCounterCountsAndSurvivesUpdates)
{
    TSimulatedRegisterImage image;
    EXPECT_EQ(image.Register(reg::ReadCounter), 0);
    // CountRead returns the counter after adding one, and the register shows that same value.
    EXPECT_EQ(image.CountRead(), 1);
    EXPECT_EQ(image.CountRead(), 2);
    image.Update(Moment, 10.0);
    // Update keeps the count; it stays 2.
    EXPECT_EQ(image.Register(reg::ReadCounter), 2);
    // From 2 up to 65534 this makes 65533 more counts, bringing the register to 65535.
    for (int i = 2; i < 65535; ++i)
        image.CountRead();
    EXPECT_EQ(image.Register(reg::ReadCounter), 65535);
    // One more count wraps the counter to 0, as a 16-bit value would.
    EXPECT_EQ(image.CountRead(), 0);
    // Indices outside the image read as 0 instead of failing.
    EXPECT_EQ(image.Register(-1), 0);
    EXPECT_EQ(image.Register(100), 0);
}

}  // namespace
}  // namespace zelvo
