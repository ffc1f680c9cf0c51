// zelvo-modbus device with several addresses on one line: each device is read
// in turn, keeps its own link state and counters, and one that never answers
// does not stop the others, nor, once lost, take their line.

#include "run_tool.h"

#include "support/child_process.h"
#include "support/program_run.h"
#include "support/simulator_process.h"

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
using testsupport::TChildProcess;

const std::string Program = BuiltProgram("src/cli/zelvo-modbus");

TEST(DeviceRound, OneSilentDeviceNeverStopsTheOtherAndIsBackedOffOnceLost)
{
    const testsupport::TSimulatorProcess Simulator({"--address", "3"});
    const std::string& Port = Simulator.Path();

    TChildProcess Device(Program, {"device", "--port", Port, "--address", "3-4", "--poll", "100", "--timeout",
                                   "100", "--json"});
    std::map<int, std::vector<json>> Seen;
    std::vector<int> Order;
    for (int i = 0; i < 30; ++i) {
        const auto Line = Device.ReadLine(5s);
        ASSERT_TRUE(Line) << Device.Err();
        const json Read = json::parse(*Line);
        Seen[Read["address"].get<int>()].push_back(Read);
        Order.push_back(Read["address"].get<int>());
    }
    Device.Signal(SIGINT);
    Device.Wait(5s);

    ASSERT_GE(Seen[4].size(), 3u);
    for (const json& Read : Seen[3]) {
        EXPECT_EQ(Read["ok"], true);
        EXPECT_EQ(Read["link"], "ok");
        EXPECT_EQ(Read["registers"].size(), 100u);
    }
    EXPECT_EQ(Seen[3].back()["counters"]["timeouts"], 0) << "each device counts its own exchanges";
    EXPECT_EQ(Seen[4][0]["link"], "failing");
    EXPECT_EQ(Seen[4][2]["link"], "lost");
    EXPECT_EQ(Seen[4].back()["fresh"], "no-link") << "never answered, and its link is lost";
    EXPECT_EQ(Seen[4].back()["counters"]["normal"], 0);
    // Lost, it is tried again only after ten times its failed read (a
    // little over 100 ms each): the live device, whose read takes about
    // 220 ms at 9600 baud, has the line meanwhile.
    EXPECT_LE(Seen[4].size(), 10u) << "without back-off every other line would be the silent device's";
    std::vector<int> Between;  // reads of device 3 between two tries of the lost device 4
    int Tries = 0;
    for (const int Address : Order) {
        if (Address == 4 && ++Tries > 3)
            Between.push_back(0);
        else if (Address == 3 && Tries >= 3 && !Between.empty())
            ++Between.back();
    }
    if (!Between.empty())
        Between.pop_back();  // cut off by the end of the reading
    for (const int Reads : Between)
        EXPECT_GE(Reads, 3) << "at most a tenth of the line for the lost device";
}

TEST(DeviceRound, ReadsEachListedDeviceOnceAndRefusesARegisterOfSeveral)
{
    const testsupport::TSimulatorProcess Simulator({"--address", "5"});
    const std::string& Port = Simulator.Path();
    const auto Both = testsupport::RunProgram(Program, {"device", "--port", Port, "--address", "5,6", "--timeout",
                                                        "100", "--json"});
    EXPECT_EQ(Both.ExitCode, 1) << "device 6 did not answer";
    const json First = json::parse(Both.Out.substr(0, Both.Out.find('\n')));
    EXPECT_EQ(First["address"], 5);
    EXPECT_EQ(Both.Out.find('\n'), Both.Out.rfind('\n')) << "only the device that answered is printed";

    const auto Register = clitest::RunTool({"device", "--port", Port, "--address", "5,6", "--register", "90"});
    EXPECT_EQ(Register.ExitCode, 2);
    EXPECT_NE(Register.Err.find("single --address"), std::string::npos) << Register.Err;
}

}  // namespace
}  // namespace zelvo::cli
