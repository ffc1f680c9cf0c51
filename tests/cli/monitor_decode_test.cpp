// zelvo-modbus monitor --decode as a technician runs it: the tool listens on a
// line where another master reads the simulated gas monitor, and prints the
// device's reading decoded from the heard reply, sending nothing itself.

#include "support/child_process.h"
#include "support/program_run.h"
#include "support/pty_tap.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <string>
#include <thread>

namespace zelvo::cli {
namespace {

using namespace std::chrono_literals;

TEST(MonitorDecode, PrintsTheReadingFromAHeardImageRead)
{
    const std::string Program = testsupport::BuiltProgram("src/cli/zelvo-modbus");
    testsupport::TPtyTap Tap;
    testsupport::TChildProcess Simulator(Program, {"simulate", "--port", Tap.PathB()});
    testsupport::TChildProcess Monitor(
        Program, {"monitor", "--port", Tap.TapPath(), "--decode", "3", "--json", "--count", "2"});
    // Both listen before the master speaks.
    std::this_thread::sleep_for(500ms);
    const auto Read = testsupport::RunProgram(
        Program, {"read-holding", "0", "100", "--port", Tap.PathA(), "--address", "3", "--json"});
    ASSERT_EQ(Read.ExitCode, 0) << Read.Err;
    const auto Values = nlohmann::json::parse(Read.Out)["values"];

    const auto Request = Monitor.ReadLine(5s);
    const auto Reply = Monitor.ReadLine(5s);
    const auto Reading = Monitor.ReadLine(5s);
    EXPECT_EQ(Monitor.Wait(5s), 0) << Monitor.Err();
    Simulator.Signal(SIGTERM);
    Simulator.Wait(5s);
    ASSERT_TRUE(Request && Reply && Reading) << Monitor.Err();
    EXPECT_EQ(nlohmann::json::parse(*Request)["data"], "00000064");
    const auto State = nlohmann::json::parse(*Reading)["reading"];
    EXPECT_EQ(State["address"], 3);
    EXPECT_EQ(State["type"], "Zelvo-Protokoll 1");
    EXPECT_EQ(State["registers"], Values);
    EXPECT_EQ(Tap.TapSent(), 0u);
}

}  // namespace
}  // namespace zelvo::cli
