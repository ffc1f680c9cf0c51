// The grid as a sink of the reads: what was read is shown from the reading
// it was handed, never from the device model's fields; each read reports
// the cells whose showing changed; a read or a start of another address
// forgets the values held.

#include "ui/grid_reading.h"

#include "device/image_indices.h"
#include "device/register_map.h"
#include "device/zelvo_reading.h"
#include "ui/modbus_view_cells.h"
#include "ui/modbus_view_fields.h"
#include "ui/modbus_view_model.h"
#include "ui/modbus_view_shown.h"
#include "reported_cells.h"
#include "ui_fixtures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace zelvo::uitest {
namespace {

// A reading of the current generation with values in every decoded item.
TZelvoReading SomeReading(uint8_t Address)
{
    TZelvoReading Reading;
    Reading.Address = Address;
    Reading.Type = mdtV6;
    Reading.DataSetTime = *EncodeDateTime({2024, 6, 15, 14, 30, 20, 0});
    Reading.ReadCounter = 1234;
    Reading.Flow = 42;
    Reading.DeviceStatus = 10;
    Reading.Relays = 0x0101;
    for (size_t I = 0; I < SensorCount; ++I) {
        TZelvoSensorReading& Sensor = Reading.Sensors[I];
        Sensor.Status = 0x0F;  // OK
        Sensor.Value = 20.0f + float(I);
        Sensor.Temperature = 21.5f;
        Sensor.MilliVolts = 12.5f;
        Sensor.Unit = 2;  // ppm
        Sensor.Gas = 5;   // CO2
    }
    for (size_t Register = 0; Register < SensorRegisterCount; ++Register)
        Reading.Registers[Register] = uint16_t(0x0100 + Register);
    return Reading;
}

// A read of one register, or a failed read of the image.
TPollRead OtherRead(uint8_t Address, bool Ok, uint16_t Start = 0, uint16_t Count = SensorRegisterCount,
                    rezidiz::TRegValues Values = {})
{
    TPollRead Read;
    Read.Address = Address;
    Read.Outcome.Ok = Ok;
    Read.Outcome.Reply = Ok ? rezidiz::srNormalReply : rezidiz::srNone;
    Read.Start = Start;
    Read.Count = Count;
    Read.Values = std::move(Values);
    return Read;
}

// A shown grid fed only with the reads a test hands it.
class GridSink : public ::testing::Test {
protected:
    GridSink() { Grid.Device->OnRefresh = nullptr; }

    TModbusViewModel& Model() { return *static_cast<TModbusViewModel*>(Grid.View.model()); }

    TCells Reported(const std::function<void()>& Change) { return ReportedCells(Model(), Change); }

    void Hand(const TPollRead& Read)
    {
        Grid.View.TakeRead(Read);
        QCoreApplication::processEvents();
    }

    TEnglishNumbers Numbers;
    TShownGrid Grid;
};

TEST_F(GridSink, AReadingHandedInIsShownAndReportsTheCellsItChanged)
{
    const TZelvoReading Base = SomeReading(TSimulatedGasMonitor::DefaultAddress);
    Hand(ImageRead(Base));
    EXPECT_EQ(Grid.Text(row::Generation, 1), "Zelvo-Protokoll 1");
    EXPECT_EQ(Grid.Text(row::LastDataRead, 1), DateTimeText(Base.DataSetTime, Grid.View.locale()));
    EXPECT_EQ(Grid.Text(row::ReadCounter, 1), "1234");
    EXPECT_EQ(Grid.Text(row::FirstSensor + 1, 2), "21.00 ppm CO2");
    EXPECT_EQ(Grid.Text(row::FirstSensor, 1), "21.50 °C");
    EXPECT_EQ(Grid.Text(row::FirstSensor, 3), "12.50 mV");
    EXPECT_EQ(Grid.Text(0, 5), "0100");
    EXPECT_EQ(Grid.Text(31, 9), "015F");  // register 95
    EXPECT_EQ(CellDrawing(Grid.Device.get(), Grid.View.Reading(), row::Flow, 1), 42);
    EXPECT_EQ(CellDrawing(Grid.Device.get(), Grid.View.Reading(), row::Relays, 1), 0x0101);

    // A register's value cell, and the tooltips of the cells decoded from it.
    TCells RegisterCells{{8, 7}};
    for (const TGridCell& Cell : LinkedCells(8, 7))
        RegisterCells.insert(Cell);
    const struct {
        const char* Name;
        std::function<void(TZelvoReading&)> Change;
        TCells Cells;
        TGridCell Shown;
        const char* Text;
    } Cases[] = {
        {"read counter", [](TZelvoReading& R) { R.ReadCounter = 7; }, {{row::ReadCounter, 1}}, {row::ReadCounter, 1}, "7"},
        {"relays, drawn", [](TZelvoReading& R) { R.Relays = 0x0003; }, {{row::Relays, 1}}, {row::Relays, 0}, "Relais"},
        {"flow, drawn", [](TZelvoReading& R) { R.Flow = 80; }, {{row::Flow, 1}}, {row::Flow, 0}, "Durchflu\u00df"},
        {"a sensor's value", [](TZelvoReading& R) { R.Sensors[2].Value = 3.5f; }, {{row::FirstSensor + 2, 2}},
         {row::FirstSensor + 2, 2}, "3.50 ppm CO2"},
        // In an error state: a new picture, and no value but the gas.
        {"a sensor in error", [](TZelvoReading& R) { R.Sensors[3].Status = 0x38; },
         {{row::FirstSensor + 3, 0}, {row::FirstSensor + 3, 2}}, {row::FirstSensor + 3, 2}, "\u2014 CO2"},
        {"a register", [](TZelvoReading& R) { R.Registers[40] = 0xBEEF; }, RegisterCells, {8, 7}, "BEEF"},
        {"the generation", [](TZelvoReading& R) { R.Type = mdtUnknow; }, {{row::Generation, 1}},
         {row::Generation, 1}, "???"},
    };
    for (const auto& Case : Cases) {
        TZelvoReading Changed = Base;
        Case.Change(Changed);
        EXPECT_EQ(Reported([&] { Grid.View.TakeRead(ImageRead(Changed)); }), Case.Cells) << Case.Name;
        EXPECT_EQ(Grid.Text(Case.Shown.first, Case.Shown.second), QString::fromUtf8(Case.Text)) << Case.Name;
        // Back as it was: the same cells again.
        EXPECT_EQ(Reported([&] { Grid.View.TakeRead(ImageRead(Base)); }), Case.Cells) << Case.Name;
    }
    EXPECT_EQ(CellImage(Grid.Device.get(), Grid.View.Reading(), row::FirstSensor + 3, 0), ImageOkButton);
    EXPECT_TRUE(Reported([&] { Grid.View.TakeRead(ImageRead(Base)); }).empty()) << "the same reading again";
}

// Whatever the device model holds after a read, the grid shows the reading
// it was handed; only the link settings are the device model's.
TEST_F(GridSink, TheDeviceModelsReadingsChangedBehindTheGridsBackAreNotShown)
{
    Hand(ImageRead(SomeReading(TSimulatedGasMonitor::DefaultAddress)));
    const TGridShown Before = Model().Shown();

    TZelvoModbus& Device = *Grid.Device;
    Device.oSensorData.fill(0xABCD);
    Device.oModbusType = mdtV518;
    Device.dtLastDataRead = *EncodeDateTime({2020, 1, 2, 3, 4, 5, 0});
    Device.iSensorReadCounter = 99;
    Device.iSensorDurchfluss = 7;
    Device.iSensorDeviceStatus = 1;
    Device.oRelaisStatus = 0x01FF;
    Device.oTimerStatus = 0xFF;
    Device.oSensorMessFlag.fill(0x38);
    Device.oValue.fill(-1.0f);
    Device.oTemperatur.fill(-1.0f);
    Device.omV.fill(-1.0f);
    Device.oGas.fill(1);
    Device.oMasseinheit.fill(1);
    Grid.View.Invalidate();
    QCoreApplication::processEvents();
    Grid.View.grab();  // painted from the reading as well
    EXPECT_EQ(Model().Shown(), Before);

    // Link settings, in contrast, are shown as the device model holds them.
    Device.iModbusAdress = 17;
    Device.iReadRegisterValue = 0x1234;
    EXPECT_EQ(Grid.Text(row::Address, 1), "17");
    EXPECT_EQ(Grid.Text(row::Register, 1), "1234");
}

// What the grid holds after a second event, by the address each is of:
// kept (the first address's reading), forgotten (nothing read shown) or
// the other address's reading.
TEST_F(GridSink, ReadsAndStartsOfAnotherAddressForgetTheValuesHeld)
{
    constexpr uint8_t Own = 3;
    constexpr uint8_t Other = 9;
    enum TAfter { Kept, Forgotten, OtherShown };
    const struct {
        const char* Name;
        std::function<void(TModbusView&)> Then;
        TAfter After;
    } Cases[] = {
        {"a failed read of the same address", [](TModbusView& V) { V.TakeRead(OtherRead(Own, false)); }, Kept},
        {"a single register of the same address",
         [](TModbusView& V) { V.TakeRead(OtherRead(Own, true, 5, 1, {0x4242})); }, Kept},
        {"the same address started", [](TModbusView& V) { V.ShowAddress(Own); }, Kept},
        {"a failed read of another address", [](TModbusView& V) { V.TakeRead(OtherRead(Other, false)); }, Forgotten},
        {"a single register of another address",
         [](TModbusView& V) { V.TakeRead(OtherRead(Other, true, 5, 1, {0x4242})); }, Forgotten},
        {"another address started", [](TModbusView& V) { V.ShowAddress(Other); }, Forgotten},
        {"an image of another address",
         [](TModbusView& V) { V.TakeRead(ImageRead(SomeReading(Other))); }, OtherShown},
    };
    TZelvoReading OtherReading = SomeReading(Other);
    for (const auto& Case : Cases) {
        TZelvoReading Held = SomeReading(Own);
        Held.ReadCounter = 555;
        Hand(ImageRead(Held));
        ASSERT_EQ(Grid.Text(row::ReadCounter, 1), "555");
        Case.Then(Grid.View);
        QCoreApplication::processEvents();
        const TZelvoReading Expected = Case.After == Kept ? Held : Case.After == OtherShown ? OtherReading : TZelvoReading{};
        EXPECT_EQ(Grid.View.Reading(), Expected) << Case.Name;
        const char* Counter = Case.After == Kept ? "555" : Case.After == OtherShown ? "1234" : "0";
        EXPECT_EQ(Grid.Text(row::ReadCounter, 1), Counter) << Case.Name;
        EXPECT_EQ(Grid.Text(row::Generation, 1), Case.After == Forgotten ? "???" : "Zelvo-Protokoll 1") << Case.Name;
        EXPECT_EQ(Grid.Text(row::FirstSensor, 0), Case.After == Forgotten ? "Unknow" : "OK") << Case.Name;
        EXPECT_EQ(Grid.Text(0, 5), Case.After == Forgotten ? "0000" : "0100") << Case.Name;
        Grid.View.TakeRead(ImageRead(TZelvoReading{}));
    }
}

TEST(GridReading, ASingleReadOfTheGenerationRegisterTellsTheGeneration)
{
    const struct {
        uint16_t Marker;
        TModbusType Type;
    } Cases[] = {{GenerationMarkerV6, mdtV6}, {GenerationMarkerV518, mdtV518}, {0, mdtUnknow}, {97, mdtUnknow}};
    for (const auto& Case : Cases) {
        TGridReading Grid;
        Grid.Take(ImageRead(SomeReading(3)));
        EXPECT_EQ(Grid.Take(OtherRead(3, true, reg::Generation, 1, {Case.Marker})), Case.Type != mdtV6)
            << Case.Marker;
        EXPECT_EQ(Grid.Reading().Type, Case.Type) << Case.Marker;
        EXPECT_EQ(Grid.Reading().ReadCounter, 1234) << "the rest stays";
        // Another register tells nothing of it.
        EXPECT_FALSE(Grid.Take(OtherRead(3, true, reg::Generation + 1, 1, {GenerationMarkerV518})));
        EXPECT_EQ(Grid.Reading().Type, Case.Type) << Case.Marker;
    }
}

}  // namespace
}  // namespace zelvo::uitest
