// zelvo-modbus device --poll as a user runs it against `zelvo-modbus
// simulate`: freshness and link state through a frozen, killed and restarted
// device, and the link counters against a known sequence of faults.

#include "support/child_process.h"
#include "support/program_run.h"
#include "support/pty_pair.h"
#include "support/simulator_process.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace zelvo::cli {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::BuiltProgram;
using testsupport::TChildProcess;
using testsupport::TSimulatorProcess;

// Path of the built tool, resolved once for every test in this file.
const std::string Program = BuiltProgram("src/cli/zelvo-modbus");

json NextLine(TChildProcess& Device)
{
    // Waits up to 5 s. If no line comes, it records a failure and returns an empty object, so the
    // test goes on and later checks fail instead of crashing.
    const auto Line = Device.ReadLine(5s);
    if (!Line) {
        ADD_FAILURE() << "no line from the device command: " << Device.Err();
        return json::object();
    }
    return json::parse(*Line);
}

// Lines until one satisfies Wanted (returned), within Limit lines.
json LineWhere(TChildProcess& Device, const std::function<bool(const json&)>& Wanted, int Limit = 40)
{
    for (int i = 0; i < Limit; ++i) {
        json Line = NextLine(Device);
        // An empty object means NextLine already failed. Returning at once avoids up to 40 further
        // 5 s waits on a dead process.
        if (Line.empty() || Wanted(Line))
            return Line;
    }
    ADD_FAILURE() << "no such line within " << Limit;
    return json::object();
}

TEST(DevicePoll, FreshnessThroughAFrozenAKilledAndARestartedDevice)
{
    TTempDir Dir;
    auto Simulator =
        std::make_unique<TSimulatorProcess>(std::vector<std::string>{"--link", Dir.File("zelvo"), "--freeze-after", "0"});
    // Polls every 150 ms with a 150 ms timeout, and data count as stale after 1 s without change.
    TChildProcess Device(Program, {"device", "--port", Dir.File("zelvo"), "--poll", "150", "--json", "--timeout", "150",
                                   "--stale-after", "1"});

    const json First = NextLine(Device);
    EXPECT_EQ(First["ok"], true);
    EXPECT_EQ(First["link"], "ok");
    EXPECT_EQ(First["fresh"], "live");
    EXPECT_TRUE(First["dataAge"].is_number());
    EXPECT_TRUE(std::regex_match(First["time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")))
        << First["time"];
    EXPECT_EQ(First["readCounter"], 0) << "the state follows the new fields";

    // The data set never changes: stale after a second, while reads succeed.
    const json Stale = LineWhere(Device, [](const json& Line) { return Line["fresh"] != "live"; });
    EXPECT_EQ(Stale["fresh"], "stale");
    EXPECT_EQ(Stale["ok"], true);
    EXPECT_EQ(Stale["link"], "ok");
    // Stale is reached only after at least the stale-after time of 1 s.
    EXPECT_GE(Stale["dataAge"].get<double>(), 1.0);

    // The device goes away: failed reads keep coming, the link is lost.
    Simulator->Stop(SIGTERM);
    const json Lost = LineWhere(Device, [](const json& Line) { return Line["link"] == "lost"; });
    EXPECT_EQ(Lost["ok"], false);
    EXPECT_EQ(Lost["fresh"], "no-link") << "data are never live while the link is lost";
    EXPECT_FALSE(Lost["status"].get<std::string>().empty());
    // A failed read line carries the status but no registers.
    EXPECT_EQ(Lost.count("registers"), 0u) << "no state for a failed read";

    // Back on the same path with a running measuring unit: live again.
    Simulator = std::make_unique<TSimulatorProcess>(std::vector<std::string>{"--link", Dir.File("zelvo")});
    const json Back = LineWhere(Device, [](const json& Line) { return Line["fresh"] == "live"; });
    EXPECT_EQ(Back["ok"], true);
    EXPECT_EQ(Back["link"], "ok");

    Device.Signal(SIGINT);
    std::string Last;
    while (const auto Line = Device.ReadLine(5s))
        Last = *Line;
    EXPECT_EQ(Device.Wait(5s), 0) << Device.Err();
    // After the signal the last line is an object holding only the counters.
    const json Counters = json::parse(Last);
    ASSERT_EQ(Counters.size(), 1u) << Last;
    // More than two normal replies, and no writes, since polling only reads.
    EXPECT_GT(Counters["counters"]["normal"].get<int>(), 2);
    EXPECT_EQ(Counters["counters"]["writes"], 0);
}

TEST(DevicePoll, CountersFollowEveryThirdReplyDamaged)
{
    // Every third reply has a bad CRC, so replies 3 and 6 are damaged.
    TSimulatorProcess Simulator({"--fault", "bad-crc", "--fault-every", "3"});
    const std::string Path = Simulator.Path();
    TChildProcess Device(Program, {"device", "--port", Path, "--poll", "50", "--json", "--timeout", "200"});

    std::vector<json> Lines;
    for (int i = 0; i < 6; ++i)
        Lines.push_back(NextLine(Device));
    // One damaged reply makes the link failing, not lost, and the next good reply makes it ok
    // again.
    const std::vector<bool> Ok = {true, true, false, true, true, false};
    const std::vector<std::string> Link = {"ok", "ok", "failing", "ok", "ok", "failing"};
    // Live only while reads succeed.
    const std::vector<std::string> Fresh = {"live", "live", "unconfirmed", "live", "live", "unconfirmed"};
    for (size_t i = 0; i < Lines.size(); ++i) {
        EXPECT_EQ(Lines[i]["ok"], bool(Ok[i])) << i;
        EXPECT_EQ(Lines[i]["link"], Link[i]) << i;
        EXPECT_EQ(Lines[i]["fresh"], Fresh[i]) << i;
        // The request counter counts every read, good or not.
        EXPECT_EQ(Lines[i]["counters"]["requests"], i + 1) << i;
    }
    EXPECT_EQ(Lines[2]["status"], "Timed out (reply frame is corrupted)");
    // Six requests: four normal and two damaged, with no timeouts.
    EXPECT_EQ(Lines[5]["counters"],
              json::parse(R"({"requests":6,"normal":4,"timeouts":0,"damaged":2,"exceptions":0,"unmatched":0,"writes":0,)"
                          R"("gatewayPathUnavailable":0,"gatewayNoResponse":0,"late":0})"));

    // The exit code says whether the last read before the signal was good.
    Device.Signal(SIGTERM);
    std::vector<std::string> Rest;
    while (const auto Line = Device.ReadLine(5s))
        Rest.push_back(*Line);
    ASSERT_FALSE(Rest.empty());
    // The last line is the counters, so the one before it is the last reading. If only the
    // counters came, the read counts as not good and exit code 1 is expected.
    const bool LastOk = Rest.size() > 1 ? json::parse(Rest[Rest.size() - 2])["ok"].get<bool>() : false;
    EXPECT_EQ(Device.Wait(5s), LastOk ? 0 : 1) << Device.Err();
    EXPECT_EQ(json::parse(Rest.back()).begin().key(), "counters");
    Simulator.Stop(SIGTERM);
}

TEST(DevicePoll, ASilentDeviceIsFailingThenLostAndTheTextFormSaysSo)
{
    TSimulatorProcess Simulator({"--fault", "silent"});
    const std::string Path = Simulator.Path();
    {
        // Polls every 10 ms with a 100 ms timeout so the three failures come quickly.
        TChildProcess Device(Program, {"device", "--port", Path, "--poll", "10", "--json", "--timeout", "100"});
        std::vector<std::string> Links;
        std::vector<std::string> Fresh;
        for (int i = 0; i < 3; ++i) {
            const json Line = NextLine(Device);
            Links.push_back(Line.value("link", ""));
            Fresh.push_back(Line.value("fresh", ""));
            EXPECT_EQ(Line["ok"], false);
            EXPECT_TRUE(Line["dataAge"].is_null());
            EXPECT_EQ(Line["status"], "Timed out (no reply)");
        }
        // Two failures leave the link failing, and the third makes it lost. Freshness is unknown
        // while nothing was ever read, and no-link once the link is lost.
        EXPECT_EQ(Links, (std::vector<std::string>{"failing", "failing", "lost"}));
        EXPECT_EQ(Fresh, (std::vector<std::string>{"unknown", "unknown", "no-link"}));
        Device.Signal(SIGINT);
        // Exit code 1, since the last read failed.
        EXPECT_EQ(Device.Wait(5s), 1);
    }
    // A single register, read in text form: the link is judged the same way.
    TChildProcess Text(Program, {"device", "--port", Path, "--poll", "10", "--timeout", "100", "--register", "8"});
    const std::string First = Text.ReadLine(5s).value_or("");
    EXPECT_TRUE(std::regex_match(
        First, std::regex(R"(\S+ failed \| Timed out \(no reply\) \| link failing \| unknown \| data age - \| )"
                          R"(requests 1, normal 0, timeouts 1, damaged 0, exceptions 0, unmatched 0, writes 0)")))
        << First;
    Text.Signal(SIGINT);
    std::string Last;
    while (const auto Line = Text.ReadLine(5s))
        Last = *Line;
    EXPECT_EQ(Text.Wait(5s), 1);
    EXPECT_THAT(Last, ::testing::StartsWith("Counters: requests "));
    Simulator.Stop(SIGTERM);
}

// Unplug and return under another name: the simulator's link stands for the
// adapter's by-id name; the tool is given the terminal itself, as a user gives
// /dev/ttyUSB0.
TEST(DevicePoll, ReconnectFollowsTheAdapterToItsNewName)
{
    TTempDir Dir;
    const std::string ById = Dir.File("zelvo");
    auto Simulator = std::make_unique<TSimulatorProcess>(std::vector<std::string>{"--link", ById});
    // The link resolves to the terminal that the simulator opened, which is the name a user would
    // give.
    const std::string First = std::filesystem::canonical(ById).string();
    TChildProcess Device(Program, {"device", "--port", First, "--poll", "150", "--json", "--timeout", "150",
                                   "--reconnect", "--by-id-dir", std::filesystem::path(ById).parent_path().string()});
    EXPECT_EQ(NextLine(Device)["ok"], true);

    Simulator->Stop(SIGTERM);
    const json Lost = LineWhere(Device, [](const json& Line) { return Line["link"] == "lost"; });
    EXPECT_EQ(Lost["ok"], false);

    const auto Held = testsupport::HoldUntilTaken(First);  // the old name is someone else's now
    Simulator = std::make_unique<TSimulatorProcess>(std::vector<std::string>{"--link", ById});
    const std::string Second = std::filesystem::canonical(ById).string();
    // The test means something only if the device really returns under a different terminal name.
    ASSERT_NE(Second, First);
    const auto Returned = std::chrono::steady_clock::now();
    const json Back = LineWhere(Device, [](const json& Line) { return Line["ok"] == true; });
    // The tool must find the adapter within 2 s of its return.
    EXPECT_LT(std::chrono::steady_clock::now() - Returned, 2s);
    // The port field reports the new terminal name, not the one first given.
    EXPECT_EQ(Back["port"], Second);
    EXPECT_EQ(Back["link"], "ok");
    Device.Signal(SIGINT);
    EXPECT_EQ(Device.Wait(5s), 0) << Device.Err();
}

}  // namespace
}  // namespace zelvo::cli
