// zelvo-modbus scan against the simulated gas monitor, and its usage errors.

#include "run_tool.h"
#include "sim/simulated_gas_monitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using ::testing::HasSubstr;

TEST(ScanCommand, PrintsEachResponder)
{
    zelvo::TSimulatedGasMonitor Monitor;
    Monitor.SetAddress(5);
    Monitor.Connection().SetMinimumSilentInterval(5);
    const std::string Path = Monitor.StartOnPseudoTerminal();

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
    EXPECT_EQ(None.ExitCode, 1);
    EXPECT_EQ(None.Out, "");
    EXPECT_EQ(None.Err, "No device answered\n");
}

TEST(ScanCommand, RefusesBadArguments)
{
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
        EXPECT_EQ(Result.ExitCode, 2) << Args.back();
        EXPECT_EQ(Result.Out, "") << Args.back();
    }
    const clitest::TToolResult Missing = clitest::RunTool({"scan", "--port", "/dev/zelvo-test-missing"});
    EXPECT_EQ(Missing.ExitCode, 2);
    EXPECT_THAT(Missing.Err, HasSubstr("Could not open serial port\n/dev/zelvo-test-missing: No such file or directory"));
}

}  // namespace
