/*
 * Builds register images by hand, decodes them with DecodeSensorData and checks the fields, the
 * texts and status images the getters make from them, and the TZelvoReading snapshot. The fixture
 * sets the number format to "." decimals and "," thousands for each test and restores the saved
 * format afterwards. It also counts OnRefresh calls, so a test can check that each decode notifies
 * exactly once. PutSingle and PutFullImage write floats and a complete V6 image directly into
 * oSensorData. Nothing past the generation register is decoded unless it holds the V6 marker.
 */
#include "common/number_format.h"
#include "device/image_indices.h"
#include "device/register_map.h"
#include "device/sensor_state.h"
#include "device/zelvo_modbus.h"
#include "device/zelvo_reading.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace zelvo {
namespace {

class ZelvoModbusDecode : public ::testing::Test {
protected:
    ZelvoModbusDecode()
    {
        // The first value is the decimal separator and the second the thousands separator: {".",
        // ","} gives "1,234.50".
        SetDefaultFormatSettings({".", ","});
        Device.OnRefresh = [this](TZelvoModbus* Sender) {
            ++Refreshes;
            LastSender = Sender;
        };
    }
    // The number format is process-wide, so it is put back for the tests that follow.
    ~ZelvoModbusDecode() override { SetDefaultFormatSettings(SavedSettings); }

    // As the device sends a float: low half in the lower register.
    void PutSingle(int32_t Register, float Value)
    {
        // bit_cast keeps every bit, so NaN, infinities and -0.0 arrive unchanged; 20.0f is
        // 0x41A00000, which puts 0x0000 in Register and 0x41A0 in Register + 1.
        const auto Bits = std::bit_cast<uint32_t>(Value);
        Device.oSensorData[Register] = uint16_t(Bits & 0xFFFF);
        Device.oSensorData[Register + 1] = uint16_t(Bits >> 16);
    }

    // A V6 image that sets every decoded field to something other than zero.
    void PutFullImage()
    {
        // Without the V6 marker the decoder would stop at the generation register.
        Device.oSensorData[reg::Generation] = GenerationMarkerV6;
        // In DOS time 0x6000 is hour 12, minute 0, second 0; in DOS date 0x5821 is year 44 after
        // 1980, month 1, day 1, which gives 2024-01-01.
        Device.oSensorData[reg::DosTime] = 0x6000;
        Device.oSensorData[reg::DosDate] = 0x5821;
        // The high byte is the device status 0xAB and the low byte the flow 0x12.
        Device.oSensorData[reg::FlowAndStatus] = 0xAB12;
        Device.oSensorData[reg::Relays] = 0x0155;
        // 0xFFFF tells an unsigned read (65535) apart from a signed one (-1).
        Device.oSensorData[reg::ReadCounter] = 0xFFFF;
        for (int32_t k = 0; k < 4; ++k) {
            // Sensor 2k in the low byte, 2k + 1 in the high byte.
            Device.oSensorData[reg::SensorFlags + k] = uint16_t((0x10 * (2 * k + 2) + 8) << 8 | (0x10 * (2 * k + 1) + 8));
            // Gas code of sensor j is j + 1.
            Device.oSensorData[reg::GasCodes + k] = uint16_t((2 * k + 2) << 8 | (2 * k + 1));
            // Sensor 2k gets unit code k + 1 and sensor 2k + 1 gets k + 5, so sensor 7 gets 8.
            Device.oSensorData[reg::UnitCodes + k] = uint16_t((k + 5) << 8 | (k + 1));
        }
        for (int32_t i = 0; i < SensorCount; ++i) {
            // Each block gets its own offset, so a block decoded into the wrong field shows up.
            PutSingle(reg::Values + 2 * i, 100.0f + float(i));
            PutSingle(reg::ValuesEx + 2 * i, 200.0f + float(i));
            PutSingle(reg::Temperatures + 2 * i, 300.0f + float(i));
            PutSingle(reg::MilliVolts + 2 * i, 400.0f + float(i));
        }
    }

    // Members are initialised before the constructor body runs, so this holds the format as it was
    // before the fixture changed it.
    const TFormatSettings SavedSettings = DefaultFormatSettings();
    // No serial port to find: these tests are about the image alone.
    TZelvoModbus Device{nullptr, TComPortProbe()};
    int Refreshes = 0;
    TZelvoModbus* LastSender = nullptr;
};

TEST_F(ZelvoModbusDecode, StartsEmpty)
{
    EXPECT_EQ(Device.ModbusTyp(), "???");
    EXPECT_EQ(Device.ModbusProtokoll(), "Modbus RTU");
    // The status image shows the link state while no port is open.
    EXPECT_EQ(Device.StatusImage(), ImageStop);  // the link starts closed
    EXPECT_EQ(Device.oComIndex, -1);
    EXPECT_EQ(Device.dtLastDataRead, 0.0);
    for (int32_t i = 0; i < SensorCount; ++i) {
        // A zero flag reads "Unknow" with a disabled image, as in SensorStatusFlags.
        EXPECT_EQ(Device.GetSensorStr(i), "Unknow");
        EXPECT_EQ(Device.GetImageIndex(i), ImageItemDisable);
        EXPECT_EQ(Device.GetValueStr(i), "0.00");
        EXPECT_EQ(Device.GetmVStr(i), "0.00 mV");
        EXPECT_EQ(Device.GetTemperaturStr(i), "0.00 °C");
        // Code 0 gives a single space for unit and gas, whereas unknown codes give an empty text.
        EXPECT_EQ(Device.GetMasseinheitStr(i), " ");
        EXPECT_EQ(Device.GetGasnameStr(i), " ");
    }
}

// Another device is about to be read: nothing of this one's stays.
TEST_F(ZelvoModbusDecode, ForgettingReadingsLeavesTheStateOfAFreshComponent)
{
    PutFullImage();
    Device.DecodeSensorData();
    Device.iReadRegisterValue = 0x1234;
    const int Before = Refreshes;
    // ForgetReadings must reset everything ReadingOf covers, clear iReadRegisterValue and call
    // OnRefresh once.
    Device.ForgetReadings();
    const TZelvoModbus Fresh{nullptr, TComPortProbe()};
    EXPECT_EQ(ReadingOf(Device), ReadingOf(Fresh));
    EXPECT_EQ(Device.iReadRegisterValue, 0);
    EXPECT_EQ(Refreshes, Before + 1) << "the grid is told";
}

TEST_F(ZelvoModbusDecode, FloatsAreJoinedLowWordFirst)
{
    Device.oSensorData[reg::Generation] = GenerationMarkerV6;
    // Register 9 is sensor 0's value; 0x0000 low and 0x41A0 high join to 0x41A00000, which is
    // 20.0f.
    Device.oSensorData[9] = 0x0000;
    Device.oSensorData[10] = 0x41A0;
    Device.DecodeSensorData();
    EXPECT_EQ(Device.oValue[0], 20.0f);
    EXPECT_EQ(Device.GetValueStr(0), "20.00");

    // 0x449A5000 is 1234.5f, large enough to get a thousands separator.
    Device.oSensorData[9] = 0x5000;
    Device.oSensorData[10] = 0x449A;
    Device.DecodeSensorData();
    EXPECT_EQ(Device.GetValue(0), 1234.5f);
    EXPECT_EQ(Device.GetValueStr(0), "1,234.50");
    // The text is formatted at call time, so a new format changes it without another decode.
    SetDefaultFormatSettings({",", "."});
    EXPECT_EQ(Device.GetValueStr(0), "1.234,50");
}

TEST_F(ZelvoModbusDecode, FloatsAreTakenBitForBit)
{
    Device.oSensorData[reg::Generation] = GenerationMarkerV6;
    PutSingle(reg::Values, std::numeric_limits<float>::quiet_NaN());
    PutSingle(reg::Temperatures, -std::numeric_limits<float>::infinity());
    PutSingle(reg::MilliVolts, std::numeric_limits<float>::infinity());
    PutSingle(reg::ValuesEx, -0.0f);
    Device.DecodeSensorData();
    EXPECT_TRUE(std::isnan(Device.oValue[0]));
    // NaN and the infinities are formatted as "NaN", "INF" and "-INF" rather than as numbers.
    EXPECT_EQ(Device.GetValueStr(0), "NaN");
    EXPECT_EQ(Device.GetTemperaturStr(0), "-INF °C");
    EXPECT_EQ(Device.GetmVStr(0), "INF mV");
    EXPECT_TRUE(std::signbit(Device.oValueEx[0]));
}

TEST_F(ZelvoModbusDecode, EveryFieldComesFromItsRegisters)
{
    PutFullImage();
    Device.DecodeSensorData();

    EXPECT_EQ(Device.oModbusType, mdtV6);
    EXPECT_EQ(Device.ModbusTyp(), "Zelvo-Protokoll 1");
    // Comes from the DOS time 0x6000 and date 0x5821 written by PutFullImage.
    EXPECT_EQ(Device.dtLastDataRead, *EncodeDateTime({2024, 1, 1, 12, 0, 0, 0}));
    EXPECT_EQ(Device.iSensorDurchfluss, 0x12);
    EXPECT_EQ(Device.iSensorDeviceStatus, 0xAB);
    EXPECT_EQ(Device.oRelaisStatus, 0x0155);
    EXPECT_EQ(Device.iSensorReadCounter, 65535);  // unsigned, not -1
    for (int32_t i = 0; i < SensorCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Device.oSensorMessFlag[i], 0x10 * (i + 1) + 8);
        EXPECT_EQ(Device.oGas[i], i + 1);
        // For sensor 7 this is 7 / 2 + 5 = 8, which UnitAndGasCodes shows as "mg/l".
        EXPECT_EQ(Device.oMasseinheit[i], i / 2 + (i % 2 ? 5 : 1));
        EXPECT_EQ(Device.oValue[i], 100.0f + float(i));
        EXPECT_EQ(Device.oValueEx[i], 200.0f + float(i));
        EXPECT_EQ(Device.oTemperatur[i], 300.0f + float(i));
        EXPECT_EQ(Device.omV[i], 400.0f + float(i));
    }
    EXPECT_EQ(Device.GetTemperaturStr(7), "307.00 °C");
    EXPECT_EQ(Device.GetmVStr(7), "407.00 mV");
    EXPECT_EQ(Device.GetGasnameStr(7), "HE");
    EXPECT_EQ(Device.GetMasseinheitStr(7), "mg/l");
    // No register carries the timers, so a full image leaves them at 0.
    EXPECT_EQ(Device.oTimerStatus, 0);
    // One decode gives exactly one refresh, and Device itself is the sender.
    EXPECT_EQ(Refreshes, 1);
    EXPECT_EQ(LastSender, &Device);
}

TEST_F(ZelvoModbusDecode, TimeStampOfTheLastDataSet)
{
    struct TCase {
        uint16_t Time;
        uint16_t Date;
        TDateTime Expected;
    };
    const TCase Cases[] = {
        {0x6000, 0x5821, *EncodeDateTime({2024, 1, 1, 12, 0, 0, 0})},
        {0x73CA, 0x58CF, *EncodeDateTime({2024, 6, 15, 14, 30, 20, 0})},
        {0x0000, 0x0000, 0.0},  // month 0: no date, yet the rest is decoded
        {0xC000, 0x5821, 0.0},  // hour 24
    };
    for (const auto& Case : Cases) {
        PutFullImage();
        Device.oSensorData[reg::DosTime] = Case.Time;
        Device.oSensorData[reg::DosDate] = Case.Date;
        // The stamp is preset to 1.0 and the counter to 0, so the checks prove that the decode
        // overwrote both, even when the date is invalid.
        Device.dtLastDataRead = 1.0;
        Device.iSensorReadCounter = 0;
        Device.DecodeSensorData();
        EXPECT_EQ(Device.dtLastDataRead, Case.Expected) << std::hex << Case.Date << ' ' << Case.Time;
        EXPECT_EQ(Device.iSensorReadCounter, 65535);
    }
}

TEST_F(ZelvoModbusDecode, OtherGenerationsDecodeNothingElseButStillRefresh)
{
    struct TCase {
        uint16_t Marker;
        TModbusType Type;
        const char* Name;
    };
    const TCase Cases[] = {
        {GenerationMarkerV518, mdtV518, "Zelvo-Protokoll 5.18"},
        {0, mdtUnknow, "???"},
        {95, mdtUnknow, "???"},
        {0x6000, mdtUnknow, "???"},  // 96 in the wrong byte
        {0x1205, mdtUnknow, "???"},  // 1298 in the wrong byte order
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Marker);
        PutFullImage();
        Device.DecodeSensorData();
        const float Value = Device.oValue[3];
        const TDateTime Stamp = Device.dtLastDataRead;

        // A new image of another generation: nothing but the generation changes.
        Device.oSensorData.fill(0);
        Device.oSensorData[reg::Generation] = Case.Marker;
        Refreshes = 0;
        Device.DecodeSensorData();
        EXPECT_EQ(Device.oModbusType, Case.Type);
        EXPECT_EQ(Device.ModbusTyp(), Case.Name);
        EXPECT_EQ(Device.oValue[3], Value);
        EXPECT_EQ(Device.dtLastDataRead, Stamp);
        EXPECT_EQ(Device.iSensorReadCounter, 65535);
        // Sensor 0 keeps the 0x18 flag from the full image, which is an unknown error.
        EXPECT_EQ(Device.GetSensorStr(0), "unknow Error");
        // Decoding stops after the generation, yet OnRefresh is still called once.
        EXPECT_EQ(Refreshes, 1);
    }
}

TEST_F(ZelvoModbusDecode, GenerationNames)
{
    Device.DetectModbusType(GenerationMarkerV6);
    EXPECT_EQ(Device.ModbusTyp(), "Zelvo-Protokoll 1");
    // Only the V6 and V5.18 markers are recognised; mdtV5 can only be set directly.
    Device.DetectModbusType(5);
    EXPECT_EQ(Device.oModbusType, mdtUnknow);  // no marker tells V5
    Device.oModbusType = mdtV5;
    EXPECT_EQ(Device.ModbusTyp(), "Zelvo-Protokoll 2");
    Device.oModbusType = TModbusType(200);
    EXPECT_EQ(Device.ModbusTyp(), "???");
}

TEST_F(ZelvoModbusDecode, DecodesWithoutARefreshHandler)
{
    // Bare has no OnRefresh handler, and decoding must still complete.
    TZelvoModbus Bare{nullptr, TComPortProbe()};
    Bare.oSensorData[reg::Generation] = GenerationMarkerV6;
    Bare.DecodeSensorData();
    EXPECT_EQ(Bare.oModbusType, mdtV6);
}

TEST_F(ZelvoModbusDecode, SensorStatusFlags)
{
    // Reading: whether the value is a measurement at all.
    struct TCase {
        uint8_t Flag;
        const char* Text;
        int32_t Image;
        bool Reading;
    };
    // As the cases show, a low nibble of 0xF reads OK; a zero low nibble reads Unknow; bit 3 clear
    // otherwise means warm-up; with bit 3 set the high nibble picks OK (0), an error (3, 4, 5) or
    // an unknown error; only OK and warm-up count as readings.
    const TCase Cases[] = {
        {0x0F, "OK", ImageOkButton, true},
        {0x3F, "OK", ImageOkButton, true},  // low nibble 0xF wins over the high one
        {0xFF, "OK", ImageOkButton, true},
        {0x00, "Unknow", ImageItemDisable, false},
        {0x50, "Unknow", ImageItemDisable, false},
        {0x01, "Warmup", ImageItemEnable, true},
        {0x37, "Warmup", ImageItemEnable, true},  // bit 3 clear: the high nibble is no error
        {0x08, "OK", ImageOkButton, true},
        {0x0E, "OK", ImageOkButton, true},
        {0x38, "Linearization error", ImageStop, false},
        {0x48, "Thermocouple break", ImageStop, false},
        {0x58, "Comparison point defective", ImageStop, false},
        {0x18, "unknow Error", ImageStop, false},
        {0x28, "unknow Error", ImageStop, false},
        {0x68, "unknow Error", ImageStop, false},
        {0xFE, "unknow Error", ImageStop, false},
    };
    for (const auto& Case : Cases) {
        Device.oSensorMessFlag[5] = Case.Flag;
        EXPECT_EQ(Device.GetSensorStr(5), Case.Text) << std::hex << int(Case.Flag);
        EXPECT_EQ(Device.GetImageIndex(5), Case.Image) << std::hex << int(Case.Flag);
        EXPECT_EQ(SensorHasReading(Case.Flag), Case.Reading) << std::hex << int(Case.Flag);
    }
}

TEST_F(ZelvoModbusDecode, RelayAndTimerBits)
{
    Device.oRelaisStatus = 0xFFFF;
    Device.oTimerStatus = 0xFF;
    // Relay bits 0 to 8 and timer bits 0 to 7 are in range.
    for (int32_t i = 0; i <= 8; ++i)
        EXPECT_TRUE(Device.GetRelaisBit(i)) << i;
    for (int32_t i = 0; i <= 7; ++i)
        EXPECT_TRUE(Device.GetTimerBit(i)) << i;
    // Indices past 8 read false even though 0xFFFF has those bits set.
    for (int32_t i : {-1, 9, 15, 16, 32, 1000})
        EXPECT_FALSE(Device.GetRelaisBit(i)) << i;
    for (int32_t i : {-1, 8, 32})
        EXPECT_FALSE(Device.GetTimerBit(i)) << i;

    // 0x0100 sets bit 8 alone.
    Device.oRelaisStatus = 0x0100;
    EXPECT_TRUE(Device.GetRelaisBit(8));
    EXPECT_FALSE(Device.GetRelaisBit(0));
    Device.oTimerStatus = 0x80;
    EXPECT_TRUE(Device.GetTimerBit(7));
    EXPECT_FALSE(Device.GetTimerBit(6));

    // No register carries the timers: a decoded image leaves them clear.
    TZelvoModbus Decoded{nullptr, TComPortProbe()};
    // Every register is all ones, yet the timers stay clear after decoding.
    Decoded.oSensorData.fill(0xFFFF);
    Decoded.oSensorData[reg::Generation] = GenerationMarkerV6;
    Decoded.DecodeSensorData();
    for (int32_t i = 0; i <= 7; ++i)
        EXPECT_FALSE(Decoded.GetTimerBit(i)) << i;
}

TEST_F(ZelvoModbusDecode, UnitAndGasCodes)
{
    struct TCase {
        uint8_t Code;
        const char* Unit;
        const char* Gas;
    };
    const TCase Cases[] = {
        {0, " ", " "},   {1, "C", "O2"}, {3, "Vol %", "N2O"}, {8, "mg/l", "HE"},
        {9, "", "CL2"},  {22, "", "Temp."}, {42, "", "R454C"}, {43, "", ""},
        {255, "", ""},
    };
    for (const auto& Case : Cases) {
        Device.oMasseinheit[2] = Case.Code;
        Device.oGas[2] = Case.Code;
        EXPECT_EQ(Device.GetMasseinheitStr(2), Case.Unit) << int(Case.Code);
        EXPECT_EQ(Device.GetGasnameStr(2), Case.Gas) << int(Case.Code);
    }
}

// The reading value carries every decoded field as the model shows it, and
// stays as it was when the model decodes the next image.
TEST_F(ZelvoModbusDecode, TheReadingValueIsTheDecodedImageAndOutlivesTheNextDecode)
{
    PutFullImage();
    Device.DecodeSensorData();
    Device.iModbusAdress = 7;
    // ReadingOf copies the device's decoded state into a standalone value.
    const TZelvoReading Reading = ReadingOf(Device);
    EXPECT_EQ(Reading.Address, 7);
    EXPECT_EQ(Reading.TypeName(), Device.ModbusTyp());
    EXPECT_EQ(Reading.ProtocolName(), Device.ModbusProtokoll());
    EXPECT_EQ(Reading.DataSetTime, Device.dtLastDataRead);
    EXPECT_EQ(Reading.ReadCounter, 0xFFFF);
    EXPECT_EQ(Reading.Flow, 0x12);
    EXPECT_EQ(Reading.DeviceStatus, 0xAB);
    // -1 and RelayCount are included so that out-of-range indices must agree too.
    for (int32_t i = -1; i <= RelayCount; ++i)
        EXPECT_EQ(Reading.RelayBit(i), Device.GetRelaisBit(i)) << i;
    for (int32_t i = 0; i < SensorCount; ++i) {
        const TZelvoSensorReading& Sensor = Reading.Sensors[i];
        EXPECT_EQ(Sensor.StatusText(), Device.GetSensorStr(i)) << i;
        EXPECT_EQ(Sensor.StatusImage(), Device.GetImageIndex(i)) << i;
        EXPECT_EQ(Sensor.ValueText(), Device.GetValueStr(i)) << i;
        EXPECT_EQ(Sensor.ValueEx, 200.0f + float(i)) << i;
        EXPECT_EQ(Sensor.TemperatureText(), Device.GetTemperaturStr(i)) << i;
        EXPECT_EQ(Sensor.MilliVoltsText(), Device.GetmVStr(i)) << i;
        EXPECT_EQ(Sensor.UnitText(), Device.GetMasseinheitStr(i)) << i;
        EXPECT_EQ(Sensor.GasText(), Device.GetGasnameStr(i)) << i;
    }
    EXPECT_EQ(Reading.Registers, Device.oSensorData);

    const TZelvoReading Kept = Reading;
    Device.oSensorData.fill(0);
    Device.DecodeSensorData();
    EXPECT_EQ(Reading, Kept);
    // Decoding zeros changed the device but not the copy taken earlier.
    EXPECT_NE(ReadingOf(Device), Kept);
}

TEST_F(ZelvoModbusDecode, IndicesOutOfRangeGiveNeutralValues)
{
    Device.oSensorData.fill(0x1234);
    // PutFullImage writes none of the later registers, so register 99 keeps 0x1234, while register
    // 0 holds the DOS time 0x6000.
    PutFullImage();
    Device.DecodeSensorData();
    EXPECT_EQ(Device.GetRegisterData(0), 0x6000);
    EXPECT_EQ(Device.GetRegisterData(99), 0x1234);
    // Only register indices 0 to 99 are valid; the others read 0.
    for (int32_t i : {-1, 100, 1 << 30}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Device.GetRegisterData(i), 0);
    }
    for (int32_t i : {-1, 8, -(1 << 30)}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Device.GetmV(i), 0.0f);
        EXPECT_EQ(Device.GetTemperatur(i), 0.0f);
        EXPECT_EQ(Device.GetValue(i), 0.0f);
        EXPECT_EQ(Device.GetValueStr(i), "0.00");
        EXPECT_EQ(Device.GetmVStr(i), "0.00 mV");
        EXPECT_EQ(Device.GetTemperaturStr(i), "0.00 °C");
        // Out-of-range sensors give empty texts and ImageNone, unlike an in-range sensor with a
        // zero flag, which gives "Unknow".
        EXPECT_EQ(Device.GetSensorStr(i), "");
        EXPECT_EQ(Device.GetImageIndex(i), ImageNone);
        EXPECT_EQ(Device.GetMasseinheitStr(i), "");
        EXPECT_EQ(Device.GetGasnameStr(i), "");
    }
}

TEST_F(ZelvoModbusDecode, ProtocolNames)
{
    struct TCase {
        uint8_t Protocol;
        const char* Name;
    };
    const TCase Cases[] = {
        {0, "Modbus RTU"}, {1, "Modbus ASCII"}, {2, "Modbus TCP/IP"}, {3, "Kabeltest"},
        {4, "???"},        {7, "???"},          {255, "???"},
    };
    for (const auto& Case : Cases) {
        Device.iModbusProtokoll = TModbusProtokoll(Case.Protocol);
        EXPECT_EQ(Device.ModbusProtokoll(), Case.Name) << int(Case.Protocol);
    }
}

}  // namespace
}  // namespace zelvo
