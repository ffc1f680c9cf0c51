/*
 * Checks the connection's default settings, its refusal of impossible values, and how it derives
 * two timings from the line settings: RealSilentInterval in whole milliseconds and InterFrameGap
 * in microseconds. In RTU mode both come from the time of one character, that is the start bit
 * plus data, parity and stop bits over the baud rate. In ASCII mode the cases expect the silent
 * interval taken as milliseconds, raised to the minimum. The parameterised cases trace these
 * numbers through each setter in turn, and the single tests cover mode switches, custom rates and
 * rejected values.
 */
#include "modbus/connection.h"

#include "modbus/raised.h"

#include <gtest/gtest.h>

#include <limits>

namespace rezidiz {
namespace {

using test::RaisedText;

TEST(ConnectionSettingsTest, Defaults)
{
    TModbusConnection connection;
    EXPECT_FALSE(connection.Active());
    EXPECT_EQ(connection.TransmissionMode(), tmRTU);
    EXPECT_EQ(connection.ConnectionMode(), cmClient);
    EXPECT_EQ(connection.BaudRate(), br19200);
    EXPECT_EQ(connection.CustomBaudRate(), 19200u);
    EXPECT_EQ(connection.DataBits(), db8);
    EXPECT_EQ(connection.Parity(), psEven);
    EXPECT_EQ(connection.StopBits(), sb1);
    // 4 characters at 19200 8E1 would be 3 ms, so the 50 ms minimum sets the real interval.
    EXPECT_EQ(connection.SilentInterval(), 4u);
    EXPECT_EQ(connection.MinimumSilentInterval(), 50u);
    EXPECT_EQ(connection.RealSilentInterval(), 50u);
}

struct IntervalCase {
    TTransmissionMode Mode;
    TBaudRate Baud;
    TDataBits Data;
    TParityScheme Parity;
    TStopBits Stop;
    uint32_t Silent;
    uint32_t Minimum;
    uint32_t Expected;
    uint32_t Gap;  // microseconds of silence before a send
};

class SilentIntervalTest : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(SilentIntervalTest, FollowsTheLineSettings)
{
    const IntervalCase& c = GetParam();
    TModbusConnection connection;
    connection.SetTransmissionMode(c.Mode);
    connection.SetBaudRate(c.Baud);
    connection.SetDataBits(c.Data);
    connection.SetParity(c.Parity);
    connection.SetStopBits(c.Stop);
    connection.SetSilentInterval(c.Silent);
    connection.SetMinimumSilentInterval(c.Minimum);
    EXPECT_EQ(connection.RealSilentInterval(), c.Expected);
    EXPECT_EQ(connection.InterFrameGap(), c.Gap);
}

constexpr uint32_t Max32 = std::numeric_limits<uint32_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Examples, SilentIntervalTest,
    ::testing::Values(IntervalCase{tmRTU, br19200, db8, psEven, sb1, 4, 50, 50, 2006},  // 3.5 characters
                      IntervalCase{tmRTU, br19200, db8, psEven, sb1, 4, 0, 3, 2006},   // 2.29 ms rounds up
                      IntervalCase{tmRTU, br9600, db8, psNone, sb1, 4, 50, 50, 3646},
                      IntervalCase{tmRTU, br9600, db8, psNone, sb1, 4, 0, 5, 3646},    // 4.17 ms
                      IntervalCase{tmRTU, br9600, db8, psNone, sb1, 2, 0, 3, 3646},    // never below 3.5
                      IntervalCase{tmRTU, br9600, db8, psNone, sb1, 10, 0, 11, 9896},  // 9.5 characters
                      IntervalCase{tmRTU, br110, db8, psEven, sb1, 4, 50, 400, 350000},
                      IntervalCase{tmRTU, br300, db7, psNone, sb1, 4, 50, 120, 105000},  // exact, no rounding
                      IntervalCase{tmRTU, br256000, db8, psOdd, sb2, 4, 0, 1, 165},
                      IntervalCase{tmASCII, br110, db7, psEven, sb1, 4, 50, 50, 4000},
                      IntervalCase{tmASCII, br19200, db8, psEven, sb1, 100, 50, 100, 100000},
                      IntervalCase{tmRTU, br110, db8, psEven, sb2, Max32, 0, Max32, Max32}));  // clamped

TEST(ConnectionSettingsTest, ChangingTheModeRecomputes)
{
    TModbusConnection connection;
    connection.SetSilentInterval(100);
    EXPECT_EQ(connection.RealSilentInterval(), 58u);  // 100 characters at 19200 8E1: 57.3 ms
    connection.SetTransmissionMode(tmASCII);
    EXPECT_EQ(connection.RealSilentInterval(), 100u);
    connection.SetTransmissionMode(tmRTU);
    EXPECT_EQ(connection.RealSilentInterval(), 58u);
}

TEST(ConnectionSettingsTest, CustomBaudRate)
{
    TModbusConnection connection;
    connection.SetMinimumSilentInterval(0);
    connection.SetCustomBaudRate(1000);  // 11 bits x 4 characters at 1000 baud
    EXPECT_EQ(connection.BaudRate(), brCustom);
    EXPECT_EQ(connection.RealSilentInterval(), 44u);

    // The same value again changes nothing, not even the rate selection.
    connection.SetBaudRate(br9600);
    connection.SetCustomBaudRate(1000);
    EXPECT_EQ(connection.BaudRate(), br9600);
    // 5 ms is 4 characters of 11 bits at 9600 baud, 4.58 ms rounded up.
    EXPECT_EQ(connection.RealSilentInterval(), 5u);

    // Zero is refused with the range error and leaves the custom rate, the rate selection and the
    // interval as they were.
    EXPECT_EQ(RaisedText([&] { connection.SetCustomBaudRate(0); }), "Value must be between 1 and 4294967295");
    EXPECT_EQ(connection.CustomBaudRate(), 1000u);
    EXPECT_EQ(connection.BaudRate(), br9600);
    EXPECT_EQ(connection.RealSilentInterval(), 5u);
}

TEST(ConnectionSettingsTest, ImpossibleSettingIsRefusedAndNotKept)
{
    TModbusConnection connection;
    // An enum value cast from outside the known set is refused with "Internal error", and the
    // previous setting is kept.
    EXPECT_EQ(RaisedText([&] { connection.SetDataBits(static_cast<TDataBits>(7)); }), "Internal error");
    EXPECT_EQ(connection.DataBits(), db8);
    EXPECT_EQ(RaisedText([&] { connection.SetConnectionMode(static_cast<TConnectionMode>(3)); }),
              "Internal error");
    EXPECT_EQ(connection.ConnectionMode(), cmClient);
}

}  // namespace
}  // namespace rezidiz
