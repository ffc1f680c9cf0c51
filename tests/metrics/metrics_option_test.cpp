// --metrics on the commands: a port that is taken ends the command at once
// with exit code 2 and the reason, before any line is opened or broker
// called; a port the system chooses is said on standard error.

#include "metrics/metrics_registry.h"
#include "metrics/metrics_server.h"
#include "support/child_process.h"
#include "support/http_get.h"
#include "support/program_run.h"
#include "support/simulator_process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <regex>
#include <thread>

namespace zelvo::metrics {
namespace {

using namespace std::chrono_literals;
using testsupport::BuiltProgram;
using testsupport::RunProgram;

const std::string Program = BuiltProgram("src/cli/zelvo-modbus");

TEST(MetricsOption, APortInUseEndsTheCommandWithTheReason)
{
    TMetricsRegistry Registry;
    const TMetricsServer Taken(Registry, {});
    const std::string At = "127.0.0.1:" + std::to_string(Taken.Port());
    const std::vector<std::vector<std::string>> Commands{
        {"device", "--port", "/dev/null", "--poll", "100", "--metrics", At},
        {"publish", "--port", "/dev/null", "--broker", "mqtt://127.0.0.1:1", "--metrics", At},
    };
    for (const auto& Args : Commands) {
        const auto Result = RunProgram(Program, Args, 10s);
        EXPECT_EQ(Result.ExitCode, 2) << Args[0];
        EXPECT_NE(Result.Err.find("Could not listen on " + At + ": Address already in use"), std::string::npos)
            << Result.Err;
    }
}

TEST(MetricsOption, APortTheSystemChoosesIsSaidAndServed)
{
    testsupport::TSimulatorProcess Simulator;
    testsupport::TChildProcess Device(Program,
                                      {"device", "--port", Simulator.Path(), "--poll", "200", "--metrics", "0"});
    std::smatch Found;
    std::optional<std::string> Line;
    const std::regex Said(R"(Metrics at http://127\.0\.0\.1:(\d+)/metrics)");
    while ((Line = Device.ReadLine(10s, testsupport::TStream::Err)) && !std::regex_match(*Line, Found, Said)) {
    }
    ASSERT_TRUE(Line) << Device.Err();
    const uint16_t Port = uint16_t(std::stoi(Found[1]));
    // Served from the start; the device's reading follows its first read.
    testsupport::THttpAnswer Answer;
    const auto Deadline = std::chrono::steady_clock::now() + 10s;
    do {
        Answer = testsupport::HttpGet(Port, "/metrics");
        ASSERT_EQ(Answer.Status, 200);
    } while (Answer.Body.find("state=\"live\"} 1") == std::string::npos && std::chrono::steady_clock::now() < Deadline);
    EXPECT_NE(Answer.Body.find("zelvo_line_state{line=\"" + Simulator.Path() + "\",state=\"open\"} 1"),
              std::string::npos)
        << Answer.Body;
    Device.Signal(SIGTERM);
    EXPECT_EQ(Device.Wait(10s), 0);
}

}  // namespace
}  // namespace zelvo::metrics
