// The readings log's text: CSV quoting, numbers in every locale, and a line
// read back against what the device component decoded.

#include "common/csv_format.h"
#include "device/sensor_state.h"
#include "device/zelvo_modbus.h"
#include "device/zelvo_reading.h"
#include "recording/reading_log_format.h"
#include "sim/simulated_register_image.h"
#include "support/csv_reader.h"

#include <gtest/gtest.h>

#include <limits>
#include <locale>
#include <regex>

namespace zelvo {
namespace {

using namespace std::chrono;

// A field is quoted only when it holds a comma, a quote, CR or LF, and inner quotes are doubled.
// Empty text, spaces, % and non-ASCII letters stay bare.
TEST(CsvFormat, QuotesOnlyWhatMustBeQuoted)
{
    struct TCase {
        std::string_view Text, Field;
    };
    for (const TCase& Case : {TCase{"OK", "OK"}, TCase{"Vol %", "Vol %"}, TCase{"", ""}, TCase{"a,b", "\"a,b\""},
                              TCase{"say \"hi\"", "\"say \"\"hi\"\"\""}, TCase{"two\nlines", "\"two\nlines\""},
                              TCase{"cr\r", "\"cr\r\""}, TCase{"°C", "°C"}})
        EXPECT_EQ(CsvField(Case.Text), Case.Field) << Case.Text;
    // The line must end in CRLF and read back to the same fields. This includes a CRLF inside a
    // quoted field and an empty last field.
    const std::vector<std::string> Fields{"plain", "a,b", "q\"q", "line\r\nend", ""};
    const std::string Line = CsvLine(Fields);
    EXPECT_TRUE(Line.ends_with("\r\n"));
    EXPECT_EQ(ReadCsv(Line), TCsvRows{Fields});
}

// A locale with a decimal comma, made here, since the machine may have none.
struct TCommaDecimal : std::numpunct<char> {
    // A decimal comma with dots grouping thousands in threes. Any formatting that follows the
    // global locale would print 1234567.5 as "1.234.567,5", which the checks below would catch.
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(CsvFormat, NumbersReadBackExactlyWhateverTheLocale)
{
    // std::locale::global returns the previous locale; it is restored at the end. Only EXPECTs
    // come before that, so the restore always runs.
    const std::locale Old = std::locale::global(std::locale(std::locale::classic(), new TCommaDecimal));
    // The values include a tiny, a near-maximum and a zero float. An exact strtof round trip needs
    // enough digits, yet 20.9f must still print as "20.9" rather than its full binary expansion.
    const float Values[] = {20.9f, -0.05f, 430.0f, 1234567.5f, 1e-7f, 3.4e38f, 0.0f};
    for (const float Value : Values) {
        const std::string Text = CsvNumber(Value);
        EXPECT_EQ(Text.find(','), std::string::npos) << Text;
        EXPECT_EQ(std::strtof(Text.c_str(), nullptr), Value) << Text;
    }
    EXPECT_EQ(CsvNumber(20.9f), "20.9");
    // Values that are not finite get fixed words, so the log never holds locale- or
    // library-dependent spellings.
    EXPECT_EQ(CsvNumber(std::numeric_limits<float>::quiet_NaN()), "NaN");
    EXPECT_EQ(CsvNumber(-std::numeric_limits<float>::infinity()), "-INF");
    std::locale::global(Old);
}

// The simulated image gets a set device time and 17 counted reads. It is copied into the device's
// registers and decoded, so the log line can be compared with what the device decoded.
TEST(ReadingLogFormat, ALineReadsBackAsTheDecodedReadings)
{
    TZelvoModbus Device;
    TSimulatedRegisterImage Image;
    const TDateTime DataSet = *EncodeDateTime({2026, 12, 15, 8, 3, 6, 0});
    Image.Update(DataSet, 4321.0);
    for (int i = 0; i < 17; ++i)
        Image.CountRead();
    for (int32_t r = 0; r < SensorRegisterCount; ++r)
        Device.oSensorData[r] = Image.Register(r);
    Device.DecodeSensorData();

    const TCsvRows Header = ReadCsv(ReadingLogHeader());
    const TCsvRows Line = ReadCsv(ReadingLogLine(ReadingOf(Device), system_clock::now()));
    ASSERT_EQ(Header.size(), 1u);
    ASSERT_EQ(Line.size(), 1u);
    const auto& Fields = Line[0];
    // Three leading columns (host time, device time, read counter), then six per sensor: status
    // text, value, unit, gas, temperature, mV. Field k of sensor s sits at 3 + 6*s + k. For
    // example, sensor 8's mV is at 3 + 42 + 5 = 50.
    ASSERT_EQ(Header[0].size(), 3u + 6u * SensorCount);
    ASSERT_EQ(Fields.size(), Header[0].size());
    EXPECT_EQ(Header[0][0], "Host time");
    EXPECT_EQ(Header[0][3 + 6 * 7 + 5], "Sensor 8 mV");

    // Host time is local ISO 8601 with milliseconds and a UTC offset.
    EXPECT_TRUE(std::regex_match(Fields[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")))
        << Fields[0];
    EXPECT_EQ(Fields[1], "2026-12-15T08:03:06");
    EXPECT_EQ(Fields[2], "17");
    for (int32_t s = 0; s < SensorCount; ++s) {
        SCOPED_TRACE(testing::Message() << "sensor " << s + 1);
        const size_t At = 3 + 6 * size_t(s);
        EXPECT_EQ(Fields[At], Device.GetSensorStr(s));
        // The value is compared only when the sensor's flag says there is a reading; otherwise the
        // field is empty, as checked for sensor 7 below.
        if (SensorHasReading(Device.oSensorMessFlag[size_t(s)])) {
            EXPECT_EQ(std::strtof(Fields[At + 1].c_str(), nullptr), Device.GetValue(s));
        }
        // Temperatures carry their unit in the header, and a unit of
        // degrees reads as everywhere else.
        EXPECT_EQ(Header[0][At + 4], "Sensor " + std::to_string(s + 1) + " temperature [°C]");
        // A unit of "C" from the device is written as "°C"; other units go through unchanged.
        EXPECT_EQ(Fields[At + 2], Device.GetMasseinheitStr(s) == "C" ? "°C" : Device.GetMasseinheitStr(s));
        EXPECT_EQ(Fields[At + 3], Device.GetGasnameStr(s));
        EXPECT_EQ(std::strtof(Fields[At + 4].c_str(), nullptr), Device.GetTemperatur(s));
        EXPECT_EQ(std::strtof(Fields[At + 5].c_str(), nullptr), Device.GetmV(s));
    }
    // The simulated monitor has a sensor warming up and one with a fault.
    EXPECT_EQ(Fields[3 + 6 * 5], "Warmup");
    // Index 6 is sensor 7. Its status text is written even though its value is left out.
    EXPECT_EQ(Fields[3 + 6 * 6], "Thermocouple break");
    EXPECT_EQ(Fields[3 + 6 * 6 + 1], "") << "a broken sensor's value is no reading";
    EXPECT_EQ(Fields[3 + 6 * 6 + 2], "Vol %") << "the rest of it stays";
    // A sensor warming up still has its value written, formatted the same way CsvNumber formats
    // it.
    EXPECT_EQ(Fields[3 + 6 * 5 + 1], CsvNumber(Device.GetValue(5))) << "a sensor warming up measures";
    EXPECT_EQ(Fields[3 + 2], "Vol %");
    EXPECT_EQ(Fields[3 + 6 * 7 + 2], "°C");  // sensor 8 measures temperature
}

// With the several-devices flag, an Address column is inserted at index 1. Device time and read
// counter move one place right, and the line has 4 + 6*SensorCount fields.
TEST(ReadingLogFormat, ALogOfSeveralDevicesHasTheirAddressAfterTheHostTime)
{
    TZelvoReading Reading;
    Reading.Address = 9;
    Reading.ReadCounter = 5;
    const TCsvRows Header = ReadCsv(ReadingLogHeader(true));
    const auto Fields = ReadCsv(ReadingLogLine(Reading, system_clock::now(), true))[0];
    ASSERT_EQ(Header[0].size(), 4u + 6u * SensorCount);
    ASSERT_EQ(Fields.size(), Header[0].size());
    EXPECT_EQ(Header[0][1], "Address");
    EXPECT_EQ(Fields[1], "9");
    EXPECT_EQ(Header[0][3], "Read counter");
    EXPECT_EQ(Fields[3], "5");
}

TEST(ReadingLogFormat, ADeviceThatSentNoDateLeavesTheFieldEmpty)
{
    TZelvoModbus Device;  // nothing read: no date, unit and gas blank
    const auto Fields = ReadCsv(ReadingLogLine(ReadingOf(Device), system_clock::now()))[0];
    EXPECT_EQ(Fields[1], "");
    // A device that read nothing has no reading, so its value, unit and gas fields are empty.
    EXPECT_EQ(Fields[3 + 1], "") << "Unknow: no reading";
    EXPECT_EQ(Fields[3 + 2], "");
    EXPECT_EQ(Fields[3 + 3], "");
}

}  // namespace
}  // namespace zelvo
