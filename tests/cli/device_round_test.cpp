// zelvo-modbus device with several addresses on one line: each device is read
// in turn, keeps its own link state and counters, and one that never answers
// does not stop the others.

#include "run_tool.h"

#include "support/background_program.h"
#include "support/program_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <map>
#include <string>
#include <vector>

namespace zelvo::cli {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::BuiltProgram;
using testsupport::TBackgroundProgram;

const std::string Program = BuiltProgram("src/cli/zelvo-modbus");

TEST(DeviceRound, OneSilentDeviceNeverStopsTheOther)
{
    TBackgroundProgram Simulator(Program, {"simulate", "--address", "3"});
    const auto Port = Simulator.ReadLine(5s);
    ASSERT_TRUE(Port) << Simulator.Err();

    TBackgroundProgram Device(Program, {"device", "--port", *Port, "--address", "3-4", "--poll", "100", "--timeout",
                                        "100", "--json"});
    std::map<int, std::vector<json>> Seen;
    for (int i = 0; i < 10; ++i) {
        const auto Line = Device.ReadLine(5s);
        ASSERT_TRUE(Line) << Device.Err();
        const json Read = json::parse(*Line);
        Seen[Read["address"].get<int>()].push_back(Read);
    }
    Device.Signal(SIGINT);
    EXPECT_EQ(Device.Wait(5s), 1) << "the last read, of the silent device, failed";

    ASSERT_EQ(Seen[3].size(), 5u);
    ASSERT_EQ(Seen[4].size(), 5u);
    for (const json& Read : Seen[3]) {
        EXPECT_EQ(Read["ok"], true);
        EXPECT_EQ(Read["link"], "ok");
        EXPECT_EQ(Read["registers"].size(), 100u);
    }
    EXPECT_EQ(Seen[3].back()["counters"]["timeouts"], 0) << "each device counts its own exchanges";
    EXPECT_EQ(Seen[4][0]["link"], "failing");
    EXPECT_EQ(Seen[4][2]["link"], "lost");
    EXPECT_EQ(Seen[4].back()["fresh"], "unknown");
    EXPECT_EQ(Seen[4].back()["counters"]["normal"], 0);
}

TEST(DeviceRound, ReadsEachListedDeviceOnceAndRefusesARegisterOfSeveral)
{
    TBackgroundProgram Simulator(Program, {"simulate", "--address", "5"});
    const auto Port = Simulator.ReadLine(5s);
    ASSERT_TRUE(Port) << Simulator.Err();
    const auto Both = testsupport::RunProgram(Program, {"device", "--port", *Port, "--address", "5,6", "--timeout",
                                                        "100", "--json"});
    EXPECT_EQ(Both.ExitCode, 1) << "device 6 did not answer";
    const json First = json::parse(Both.Out.substr(0, Both.Out.find('\n')));
    EXPECT_EQ(First["address"], 5);
    EXPECT_EQ(Both.Out.find('\n'), Both.Out.rfind('\n')) << "only the device that answered is printed";

    const auto Register = clitest::RunTool({"device", "--port", *Port, "--address", "5,6", "--register", "90"});
    EXPECT_EQ(Register.ExitCode, 2);
    EXPECT_NE(Register.Err.find("single --address"), std::string::npos) << Register.Err;
}

}  // namespace
}  // namespace zelvo::cli
