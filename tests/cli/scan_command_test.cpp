// zelvo-modbus scan against the simulated gas monitor, against responders
// that are no gas monitor or answer oddly, and its usage errors.

#include "support/pty_responder.h"
#include "run_tool.h"
#include "sim/simulated_gas_monitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

using ::testing::HasSubstr;

TEST(ScanCommand, PrintsEachResponder)
{
    zelvo::TSimulatedGasMonitor Monitor;
    Monitor.SetAddress(5);
    Monitor.Connection().SetMinimumSilentInterval(5);
    const std::string Path = Monitor.StartOnPseudoTerminal();

    // Address 4 gives no answer within 100 ms, so only address 5 is printed, with its value in
    // register 90.
    clitest::TToolResult Text = clitest::RunTool({"scan", "--port", Path, "--addresses", "4-5", "--timeout", "100"});
    EXPECT_EQ(Text.ExitCode, 0) << Text.Err;
    EXPECT_EQ(Text.Out, "address 5  rtu  9600 baud  Zelvo-Protokoll 1 (register 90: 96)\n");
    EXPECT_EQ(Text.Err, "");  // no progress line when stderr is no terminal

    clitest::TToolResult Json =
        clitest::RunTool({"scan", "--port", Path, "--addresses", "5", "--bauds", "19200", "--json"});
    EXPECT_EQ(Json.ExitCode, 0) << Json.Err;
    const auto Hit = nlohmann::json::parse(Json.Out);
    EXPECT_EQ(Hit["address"], 5);
    EXPECT_EQ(Hit["protocol"], "rtu");
    EXPECT_EQ(Hit["baud"], 19200);
    EXPECT_EQ(Hit["generation"], 96);

    // Nobody answers in ASCII.
    clitest::TToolResult None =
        clitest::RunTool({"scan", "--port", Path, "--addresses", "5", "--modes", "ascii", "--timeout", "30"});
    // No device answering in any mode tried exits 1 with nothing on stdout.
    EXPECT_EQ(None.ExitCode, 1);
    EXPECT_EQ(None.Out, "");
    EXPECT_EQ(None.Err, "No device answered\n");
}

TEST(ScanCommand, ListsGasMonitorsApartFromOtherResponders)
{
    {
        // Addresses 1-6 in turn: a value that is no generation marker, an
        // exception, a gas monitor, silence, a gas monitor that sends its
        // reply twice over, and 0.
        const rezidiz::TFrameData Doubled = testsupport::Rtu("05 03 02 05 12");
        // Twice holds the same reply two times in one run of bytes; the scan still lists address 5
        // as a gas monitor.
        rezidiz::TFrameData Twice = Doubled;
        Twice.insert(Twice.end(), Doubled.begin(), Doubled.end());
        // The empty entry leaves address 4 unanswered, and it appears nowhere in the output.
        testsupport::TPtyResponder Line({testsupport::Rtu("01 03 02 12 34"), testsupport::Rtu("02 83 02"),
                                     testsupport::Rtu("03 03 02 00 60"), {}, Twice, testsupport::Rtu("06 03 02 00 00")});
        const clitest::TToolResult Text =
            clitest::RunTool({"scan", "--port", Line.Path(), "--addresses", "1-6"});
        EXPECT_EQ(Text.ExitCode, 0) << Text.Err;
        // Gas monitors come first; a value that is no generation marker, 0 included, and an
        // exception reply both go under the other responders.
        EXPECT_EQ(Text.Out,
                  "address 3  rtu  9600 baud  Zelvo-Protokoll 1 (register 90: 96)\n"
                  "address 5  rtu  9600 baud  Zelvo-Protokoll 5.18 (register 90: 1298)\n"
                  "Other responders, no gas monitor:\n"
                  "  address 1  rtu  9600 baud  ??? (register 90: 4660)\n"
                  "  address 2  rtu  9600 baud  answers with an exception to register 90\n"
                  "  address 6  rtu  9600 baud  ??? (register 90: 0)\n");
        EXPECT_EQ(Text.Err, "");
    }
    {
        // A responder that answers every address, gas monitor or not.
        std::vector<rezidiz::TFrameData> Junk;
        for (int Address = 1; Address <= 20; ++Address) {
            char Body[32];
            // Each reply carries its own address and puts it in the high byte of the value, so the
            // values differ from address to address.
            std::snprintf(Body, sizeof Body, "%02X 03 02 %02X 17", Address, Address);
            Junk.push_back(testsupport::Rtu(Body));
        }
        // The second scan asks only address 7, which Junk[6] answers; the responder gives out one
        // reply per request in order.
        Junk.push_back(Junk[6]);  // for the second scan
        testsupport::TPtyResponder Line(Junk);
        const clitest::TToolResult Text =
            clitest::RunTool({"scan", "--port", Line.Path(), "--addresses", "1-20"});
        EXPECT_EQ(Text.ExitCode, 0) << Text.Err;
        // Twenty answers from consecutive addresses fold into one range line; the missing gas
        // monitor goes to stderr while the exit code stays 0.
        EXPECT_EQ(Text.Out, "Other responders, no gas monitor:\n  addresses 1-20  rtu  9600 baud  (20 answers)\n");
        EXPECT_EQ(Text.Err, "No gas monitor answered\n");
        const clitest::TToolResult Json =
            clitest::RunTool({"scan", "--port", Line.Path(), "--addresses", "7", "--json"});
        ASSERT_EQ(Json.ExitCode, 0) << Json.Err;
        const auto Hit = nlohmann::json::parse(Json.Out);
        EXPECT_EQ(Hit["address"], 7);
        // A responder that is no gas monitor still gets a JSON object, marked by gasMonitor false.
        EXPECT_EQ(Hit["gasMonitor"], false);
    }
}

TEST(ScanCommand, RefusesBadArguments)
{
    // Each case is a usage error: no port, address 0 or above 255, an unknown mode, a rate that is
    // no number and a zero timeout.
    const std::vector<std::vector<std::string>> Cases = {
        {"scan"},  // --port is required
        {"scan", "--port", "/dev/null", "--addresses", "0-3"},
        {"scan", "--port", "/dev/null", "--addresses", "300"},
        {"scan", "--port", "/dev/null", "--modes", "tcp"},
        {"scan", "--port", "/dev/null", "--bauds", "fast"},
        {"scan", "--port", "/dev/null", "--timeout", "0"},
    };
    for (const auto& Args : Cases) {
        const clitest::TToolResult Result = clitest::RunTool(Args);
        // Args.back() names the bad value in a failure message.
        EXPECT_EQ(Result.ExitCode, 2) << Args.back();
        EXPECT_EQ(Result.Out, "") << Args.back();
    }
    // A port that does not exist also exits 2, with the system's error text after the path.
    const clitest::TToolResult Missing = clitest::RunTool({"scan", "--port", "/dev/zelvo-test-missing"});
    EXPECT_EQ(Missing.ExitCode, 2);
    EXPECT_THAT(Missing.Err, HasSubstr("Could not open serial port\n/dev/zelvo-test-missing: No such file or directory"));
}

}  // namespace
