/*
 * Checks the functions that fill the Modbus grid's cells: CellText and CellImage for a given row
 * and column, IsEditableCell and DateTimeText. The GridCells fixture writes known registers into a
 * device's raw image, decodes it and takes a TZelvoReading from it. Each test then asks for cells
 * by row and column and compares exact strings or image indices. Columns 0–3 hold descriptions and
 * sensor data, columns 4–9 list registers, and a null device yields empty cells everywhere.
 */
#include "device/image_indices.h"
#include "device/register_map.h"
#include "device/zelvo_reading.h"
#include "ui/modbus_view_cells.h"
#include "ui_fixtures.h"

#include <gtest/gtest.h>

#include <bit>

namespace zelvo::uitest {
namespace {

// Stores a float as two registers, low 16 bits first: 20.0f has bits 0x41A00000, so Register gets
// 0x0000 and Register + 1 gets 0x41A0.
void PutSingle(TZelvoModbus& Device, int32_t Register, float Value)
{
    const auto Bits = std::bit_cast<uint32_t>(Value);
    Device.oSensorData[size_t(Register)] = uint16_t(Bits & 0xFFFF);
    Device.oSensorData[size_t(Register + 1)] = uint16_t(Bits >> 16);
}

// A decoded image of known registers, and link settings of the grid's rows.
class GridCells : public ::testing::Test {
protected:
    // Device's initializer calls Probe.Probe(). This works only because Probe is declared, and so
    // constructed, before Device.
    GridCells() : Device(nullptr, Probe.Probe())
    {
        Device.oComList = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
        // Index 1 picks the second list entry, which row 1 shows as the port.
        Device.oComIndex = 1;
        Device.iModbusProtokoll = mbpAscii;
        Device.iModbusAdress = 300;
        Device.iReadRegister = 42;
        Device.iReadRegisterValue = 255;

        auto& R = Device.oSensorData;
        R[reg::Generation] = GenerationMarkerV6;
        R[reg::DosTime] = 0x73CA;  // 14:30:20
        R[reg::DosDate] = 0x58CF;  // 15 June 2024
        R[reg::FlowAndStatus] = 0x0A2A;
        R[reg::Relays] = 0x0101;
        R[reg::SensorFlags + 0] = 0x080F;  // sensor 0 OK, sensor 1 OK (bit 3)
        R[reg::SensorFlags + 1] = 0x3801;  // sensor 2 warm-up, sensor 3 linearization error
        R[reg::ReadCounter] = 1234;
        PutSingle(Device, reg::Values, 20.0f);
        PutSingle(Device, reg::Temperatures, 21.5f);
        PutSingle(Device, reg::MilliVolts, 12.5f);
        R[reg::GasCodes] = 0x0005;   // CO2
        R[reg::UnitCodes] = 0x0002;  // ppm
        R[95] = 4660;
        // The raw registers must be written before DecodeSensorData, and Reading is taken only
        // after it, so the cells see the decoded values.
        Device.DecodeSensorData();
        Reading = ReadingOf(Device);
    }

    // The C locale keeps the decimal point a '.', matching strings such as "21.50 °C".
    QString Text(int32_t Row, int32_t Column) const { return CellText(&Device, Reading, Row, Column, QLocale::c()); }

    TEnglishNumbers Numbers;
    TFixedProbe Probe;
    TZelvoModbus Device;
    TZelvoReading Reading;  // the decoded image, as handed to the grid
};

// The four description columns of each row are compared as exact strings. Sensors 1 and 2 show
// "0.00" followed only by spaces where sensor 0 shows unit and gas. Rows 21 to 31 are blank. Row
// 10's time is compared against DateTimeText because it comes from the decoded date and time
// registers.
TEST_F(GridCells, DescriptionColumnsShowTheDeviceState)
{
    struct TCase {
        int32_t Row;
        const char* Columns[4];
    };
    const TCase Cases[] = {
        {0, {"Modbus-Typ", "Modbus ASCII", "", ""}},
        {1, {"Port", "/dev/ttyUSB1", "", ""}},
        {2, {"Adress", "300", "", ""}},
        {3, {"Typ", "Zelvo-Protokoll 1", "", ""}},
        {4, {"Register", "Wert", "", ""}},
        {5, {"42", "00FF", "", ""}},
        {6, {"Relais", "", "", ""}},
        {7, {"Timer", "", "", ""}},
        {8, {"Status", "", "", ""}},
        {9, {"Durchfluß", "", "", ""}},
        {11, {"Zugriff", "1234", "", ""}},
        {12, {"Sensor", "Temperatur", "Wert", "mV"}},
        {13, {"OK", "21.50 °C", "20.00 ppm CO2", "12.50 mV"}},
        {14, {"OK", "0.00 °C", "0.00    ", "0.00 mV"}},
        {15, {"Warmup", "0.00 °C", "0.00    ", "0.00 mV"}},
        // In an error state or unknown: no reading, only the gas (blank here).
        {16, {"Linearization error", "0.00 °C", "\u2014  ", "0.00 mV"}},
        {20, {"Unknow", "0.00 °C", "\u2014  ", "0.00 mV"}},
        {21, {"", "", "", ""}},
        {31, {"", "", "", ""}},
    };
    for (const TCase& Case : Cases)
        for (int32_t Column = 0; Column < 4; ++Column)
            EXPECT_EQ(Text(Case.Row, Column), QString::fromUtf8(Case.Columns[Column]))
                << "row " << Case.Row << ", column " << Column;
    EXPECT_EQ(Text(10, 0), "Aktualisierung");
    EXPECT_EQ(Text(10, 1), DateTimeText(Reading.DataSetTime, QLocale::c()));
}

// Columns 4, 6 and 8 name registers 0–31, 32–63 and 64–95, one per row, in hex and decimal. The
// column right of each shows the value as four hex digits, so column 9 of row 26 is register 64 +
// 26 = 90, and 4660 shows as 1234.
TEST_F(GridCells, RegisterColumnsListTheFirst96Registers)
{
    EXPECT_EQ(Text(0, 4), "Register:0000 (0)");
    EXPECT_EQ(Text(0, 5), "73CA");
    EXPECT_EQ(Text(0, 6), "Register:0020 (32)");
    EXPECT_EQ(Text(10, 6), "Register:002A (42)");
    EXPECT_EQ(Text(0, 8), "Register:0040 (64)");
    EXPECT_EQ(Text(26, 9), "0060");  // register 90, the generation marker
    EXPECT_EQ(Text(31, 4), "Register:001F (31)");
    EXPECT_EQ(Text(31, 8), "Register:005F (95)");
    EXPECT_EQ(Text(31, 9), "1234");  // 4660
}

// Only column 0 carries an image, on row 0 and the eight sensor rows. Sensors 4 to 7 have no flag
// bits set here and show ImageItemDisable.
TEST_F(GridCells, ImagesOnlyInColumnZeroOfTheStatusAndSensorRows)
{
    EXPECT_EQ(CellImage(&Device, Reading, 0, 0), ImageStop);  // the link is closed
    const int32_t Sensors[] = {ImageOkButton, ImageOkButton, ImageItemEnable, ImageStop,
                               ImageItemDisable, ImageItemDisable, ImageItemDisable, ImageItemDisable};
    for (int32_t I = 0; I < 8; ++I)
        EXPECT_EQ(CellImage(&Device, Reading, row::FirstSensor + I, 0), Sensors[I]) << "sensor " << I;
    for (int32_t Row : {1, 2, 5, 6, 9, 12, 21, 31})
        EXPECT_EQ(CellImage(&Device, Reading, Row, 0), ImageNone) << "row " << Row;
    for (int32_t Column = 1; Column < ViewColumnCount; ++Column)
        EXPECT_EQ(CellImage(&Device, Reading, 0, Column), ImageNone) << "column " << Column;
}

TEST_F(GridCells, ValuesWithoutNamesShowQuestionMarksAndNoPort)
{
    Device.iModbusProtokoll = TModbusProtokoll(255);
    Device.oComIndex = -1;
    EXPECT_EQ(Text(0, 1), "???");
    EXPECT_EQ(Text(1, 1), "");
}

// With a null device, every cell gives empty text and ImageNone, even with a default reading.
TEST(GridCellsWithoutDevice, NoTextAndNoImageAnywhere)
{
    for (int32_t Row = 0; Row < ViewRowCount; ++Row)
        for (int32_t Column = 0; Column < ViewColumnCount; ++Column) {
            EXPECT_EQ(CellText(nullptr, TZelvoReading{}, Row, Column, QLocale::c()), "");
            EXPECT_EQ(CellImage(nullptr, TZelvoReading{}, Row, Column), ImageNone);
        }
}

// Only the register number cell (row 5, column 0) and the values of rows 0–2 in column 1 are
// editable.
TEST(GridCellsEditable, ExactlyTheFourEditorCells)
{
    for (int32_t Row = 0; Row < ViewRowCount; ++Row)
        for (int32_t Column = 0; Column < ViewColumnCount; ++Column) {
            const bool Expected = (Row == 5 && Column == 0) || (Column == 1 && Row <= 2);
            EXPECT_EQ(IsEditableCell(Row, Column), Expected) << Row << "/" << Column;
        }
}

// A time of exactly midnight drops the time part; two seconds past midnight keeps it.
TEST(GridCellsDateTime, LocalFormatWithoutTheTimeAtMidnight)
{
    const QLocale German(QLocale::German, QLocale::Germany);
    const auto At = [](int Y, int Mo, int D, int H, int Mi, int S) {
        return *EncodeDateTime({Y, Mo, D, H, Mi, S, 0});
    };
    EXPECT_EQ(DateTimeText(At(2024, 6, 15, 14, 30, 20), German), "15.06.24 14:30:20");
    EXPECT_EQ(DateTimeText(At(2024, 1, 1, 0, 0, 0), German), "01.01.24");
    EXPECT_EQ(DateTimeText(At(2024, 1, 1, 0, 0, 2), German), "01.01.24 00:00:02");
    // No time stamp from the device: nothing, not the epoch.
    EXPECT_EQ(DateTimeText(0, German), "");
}

}  // namespace
}  // namespace zelvo::uitest
