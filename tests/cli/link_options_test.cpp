// The link options as the command line gives them, applied to a connection.

#include "cli/link_options.h"
#include "modbus/client.h"
#include "modbus/connection.h"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace rezidiz;
using zelvo::cli::TClientOptions;

// Holds both objects that ApplyClientOptions writes into, so a test can check the link settings on
// the connection and the server address on the client.
struct TApplied {
    TModbusConnection Connection;
    TModbusClient Client;
};

// Parses Args as the options of a client command and applies them.
void Apply(std::vector<std::string> Args, TApplied& Into)
{
    CLI::App App;
    TClientOptions Options;
    // AddClientOptions binds the options to Options, so App.parse fills Options before
    // ApplyClientOptions copies them onto the connection and client.
    zelvo::cli::AddClientOptions(App, Options);
    // Every call gets the same port in front, so a case may leave the port out; the defaults test
    // reads it back.
    Args.insert(Args.begin(), {"--port", "/dev/ttyUSB3"});
    std::reverse(Args.begin(), Args.end());  // CLI11 takes a vector last argument first
    App.parse(Args);
    zelvo::cli::ApplyClientOptions(Options, Into.Connection, Into.Client);
}

// With every option left out the defaults show; only --mode differs between the runs, and the
// character format follows it: 8 data bits with no parity for RTU, 7 data bits with even parity
// for ASCII.
TEST(LinkOptions, DefaultsAre9600WithTheCharacterFormatOfTheMode)
{
    TApplied Rtu, Ascii;
    Apply({}, Rtu);
    Apply({"--mode", "ascii"}, Ascii);

    EXPECT_EQ(Rtu.Connection.Port(), "/dev/ttyUSB3");
    EXPECT_EQ(Rtu.Connection.TransmissionMode(), tmRTU);
    EXPECT_EQ(Rtu.Connection.BaudRate(), br9600);
    EXPECT_EQ(Rtu.Connection.DataBits(), db8);
    EXPECT_EQ(Rtu.Connection.Parity(), psNone);
    EXPECT_EQ(Rtu.Connection.StopBits(), sb1);
    EXPECT_EQ(Rtu.Connection.FlowControl(), fcNone);
    EXPECT_EQ(Rtu.Client.ServerAddress(), 1);
    EXPECT_EQ(Rtu.Connection.ReceiveTimeout(), 1000u);
    EXPECT_EQ(Rtu.Connection.MaxRetries(), 1u);
    EXPECT_FALSE(Rtu.Connection.EchoQueryBeforeReply());
    EXPECT_TRUE(Rtu.Connection.EarlyFrameEnd()) << "the tool ends frames by length";
    EXPECT_FALSE(Rtu.Connection.LowLatency());

    EXPECT_EQ(Ascii.Connection.TransmissionMode(), tmASCII);
    EXPECT_EQ(Ascii.Connection.DataBits(), db7);
    EXPECT_EQ(Ascii.Connection.Parity(), psEven);
    EXPECT_EQ(Ascii.Connection.StopBits(), sb1);
}

TEST(LinkOptions, EveryOptionReachesItsProperty)
{
    TApplied A;
    // Each option gets a value other than its default, so a property that kept its default fails
    // its check.
    Apply({"--baud", "115200", "--data-bits", "7", "--parity", "odd", "--stop-bits", "2", "--address", "0xF7",
           "--timeout", "250", "--retries", "3", "--echo", "--silent-interval", "40", "--min-silent", "0", "--flow",
           "rts-toggle", "--rts-hold", "5", "--frame-end", "silence", "--low-latency"},
          A);
    EXPECT_FALSE(A.Connection.EarlyFrameEnd());
    EXPECT_TRUE(A.Connection.LowLatency());

    EXPECT_EQ(A.Connection.BaudRate(), br115200);
    EXPECT_EQ(A.Connection.DataBits(), db7);
    EXPECT_EQ(A.Connection.Parity(), psOdd);
    EXPECT_EQ(A.Connection.StopBits(), sb2);
    EXPECT_EQ(A.Client.ServerAddress(), 0xF7);
    EXPECT_EQ(A.Connection.ReceiveTimeout(), 250u);
    EXPECT_EQ(A.Connection.MaxRetries(), 3u);
    EXPECT_TRUE(A.Connection.EchoQueryBeforeReply());
    EXPECT_EQ(A.Connection.SilentInterval(), 40u);
    EXPECT_EQ(A.Connection.MinimumSilentInterval(), 0u);
    // 40 characters of 11 bits at 115200 baud: 3.8 ms, rounded up.
    EXPECT_EQ(A.Connection.RealSilentInterval(), 4u);
    EXPECT_EQ(A.Connection.FlowControl(), fcRtsToggle);
    EXPECT_EQ(A.Connection.RTSHoldDelay(), 5u);
}

// 250000 has no member of its own and falls to brCustom, with the number kept in CustomBaudRate,
// while 256000 maps to br256000.
TEST(LinkOptions, ARateWithoutAMemberIsACustomRate)
{
    TApplied Custom, Named;
    Apply({"--baud", "250000"}, Custom);
    Apply({"--baud", "256000"}, Named);

    EXPECT_EQ(Custom.Connection.BaudRate(), brCustom);
    EXPECT_EQ(Custom.Connection.CustomBaudRate(), 250000u);
    EXPECT_EQ(Named.Connection.BaudRate(), br256000);
}

TEST(LinkOptions, BadValuesAreUsageErrors)
{
    // Each case holds one bad value: a name outside the accepted set, zero where at least one is
    // needed, an address above 255, a negative timeout or text where a number belongs. Each must
    // end in a CLI::ParseError from App.parse before anything reaches the connection.
    const std::vector<std::vector<std::string>> Cases{
        {"--mode", "tcp"},        {"--baud", "0"},      {"--baud", "fast"},  {"--data-bits", "9"},
        {"--parity", "mark"},     {"--stop-bits", "3"}, {"--address", "256"}, {"--retries", "0"},
        {"--flow", "xon-xoff"},   {"--timeout", "-5"},  {"--repeat", "0"}};
    for (const auto& Args : Cases) {
        TApplied A;
        // The option and value go into the message so a failing case can be told apart in the
        // loop.
        EXPECT_THROW(Apply(Args, A), CLI::ParseError) << Args[0] << " " << Args[1];
    }
}

}  // namespace
