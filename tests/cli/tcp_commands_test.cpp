// The tool over TCP as a user runs it: `simulate --listen` in a process of
// its own, in each framing, and the client commands, device, scan and the
// snapshot reaching it with --tcp; the errors of a TCP line.

#include "run_tool.h"

#include "support/program_run.h"
#include "support/simulator_process.h"
#include "support/tcp_peer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <string>
#include <vector>

namespace zelvo::cli {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testsupport::BuiltProgram;
using testsupport::RunProgram;
using TSimulator = testsupport::TSimulatorProcess;

const std::string Program = BuiltProgram("src/cli/zelvo-modbus");

// Each instance takes one framing name from the instantiation further down.
class TcpCommands : public ::testing::TestWithParam<std::string> {};

TEST_P(TcpCommands, ClientCommandsAndDeviceReachTheSimulatorOverTcp)
{
    const std::string Framing = GetParam();
    TSimulator Simulator({"--listen", "0", "--framing", Framing});
    const std::string At = Simulator.Path();
    ASSERT_THAT(At, ::testing::StartsWith("127.0.0.1:"));

    const auto Read = RunProgram(Program, {"read-holding", "--tcp", At, "--framing", Framing, "--address", "3", "90", "1"});
    EXPECT_EQ(Read.ExitCode, 0) << Read.Err;
    EXPECT_EQ(Read.Out, "90: 96 (0x0060)\n");
    // A stream keeps no silence: the frame's length ends the reply even when
    // the line's frames are to end by silence alone, long before the timeout.
    const auto Started = std::chrono::steady_clock::now();
    // With a 20 s timeout, a reply that ended only after silence would take until that timeout;
    // finishing under 10 s shows the frame length ended it, and the 30 s run limit keeps a hang
    // from stalling the suite.
    const auto Silence = RunProgram(Program, {"read-holding", "--tcp", At, "--framing", Framing, "--frame-end", "silence",
                                              "--timeout", "20000", "--address", "3", "90", "1"},
                                    30s);
    EXPECT_EQ(Silence.Out, "90: 96 (0x0060)\n") << Silence.Err;
    EXPECT_LT(std::chrono::steady_clock::now() - Started, 10s);

    // Writes 7 and 8 to registers 100 and 101; the read below expects them back, one line per
    // register.
    const auto Write = RunProgram(Program, {"write-registers", "--tcp", At, "--framing", Framing, "--address", "3",
                                            "100", "7", "8"});
    EXPECT_EQ(Write.ExitCode, 0) << Write.Err;
    const auto Back = RunProgram(Program, {"read-holding", "--tcp", At, "--framing", Framing, "--address", "3", "100", "2"});
    EXPECT_EQ(Back.Out, "100: 7 (0x0007)\n101: 8 (0x0008)\n");

    // --snapshot - sends the snapshot to standard output, which is parsed as a single JSON
    // document.
    const auto Device = RunProgram(Program, {"device", "--tcp", At, "--framing", Framing, "--json", "--snapshot", "-"});
    ASSERT_EQ(Device.ExitCode, 0) << Device.Err;
    const auto Snapshot = nlohmann::json::parse(Device.Out);
    EXPECT_EQ(Snapshot["link"]["protocol"], "Modbus TCP/IP");
    EXPECT_EQ(Snapshot["link"]["port"], At);
    // A TCP link has no port identity, so the field is null.
    EXPECT_EQ(Snapshot["link"]["portIdentity"], nullptr);
    const auto& Transport = Snapshot["link"]["transport"];
    EXPECT_EQ(Transport["type"], "tcp");
    EXPECT_EQ(Transport["host"], "127.0.0.1");
    EXPECT_EQ(std::to_string(Transport["port"].get<int>()), At.substr(At.find(':') + 1));
    EXPECT_EQ(Transport["framing"], Framing);
    EXPECT_EQ(Snapshot["registers"][90], 96);
    // The device's own JSON names the same transport.
    const auto State = RunProgram(Program, {"device", "--tcp", At, "--framing", Framing, "--json"});
    ASSERT_EQ(State.ExitCode, 0) << State.Err;
    // The device JSON's transport object must equal the snapshot's field for field.
    EXPECT_EQ(nlohmann::json::parse(State.Out)["transport"], Transport);
    // Stop returns the simulator's exit code, and a SIGTERM stop must give 0.
    EXPECT_EQ(Simulator.Stop(SIGTERM), 0);
}

INSTANTIATE_TEST_SUITE_P(Framings, TcpCommands, ::testing::Values("mbap", "rtu", "ascii"));

// The scan tries addresses 3 to 6 and must report the simulator at 5; baud is null because a TCP
// line has none.
TEST(TcpCommandsScan, FindsTheDeviceAmongAddressesOverOneConnection)
{
    TSimulator Simulator({"--listen", "0", "--address", "5"});
    const auto Scan = RunProgram(Program, {"scan", "--tcp", Simulator.Path(), "--addresses", "3-6", "--json"});
    EXPECT_EQ(Scan.ExitCode, 0) << Scan.Err;
    const auto Hit = nlohmann::json::parse(Scan.Out);
    EXPECT_EQ(Hit["address"], 5);
    EXPECT_EQ(Hit["protocol"], "tcp");
    EXPECT_EQ(Hit["baud"], nullptr);
    EXPECT_EQ(Hit["generation"], 96);
}

TEST(TcpCommandsErrors, ARefusedConnectionIsALinkErrorNamingHostAndPort)
{
    // Nothing listens on this port, so the connect is refused; both a client command and device
    // must exit 2 with HOST:PORT in the message.
    const std::string At = "127.0.0.1:" + std::to_string(testsupport::UnusedTcpPort());
    for (const std::vector<std::string>& Args : {std::vector<std::string>{"read-holding", "--tcp", At, "0", "1"},
                                                  std::vector<std::string>{"device", "--tcp", At}}) {
        const auto Result = clitest::RunTool(Args);
        EXPECT_EQ(Result.ExitCode, 2) << Args[0];
        EXPECT_THAT(Result.Err, HasSubstr("Could not connect to " + At)) << Args[0];
        EXPECT_THAT(Result.Err, HasSubstr("refused")) << Args[0];
    }
}

// Each case is refused at parsing with exit 2: 99999 is beyond the 16-bit port range, --port and
// --tcp exclude each other, tcp is no framing name, and --framing is refused with a serial --port
// and on simulate without --listen.
TEST(TcpCommandsErrors, UsageErrors)
{
    const struct {
        std::vector<std::string> Args;
        const char* Message;
    } Cases[] = {
        {{"read-holding", "0", "1"}, "--port is required"},
        {{"read-holding", "--tcp", "host:99999", "0", "1"}, "is not HOST[:PORT]"},
        {{"read-holding", "--port", "/dev/null", "--tcp", "h", "0", "1"}, "excludes"},
        {{"read-holding", "--port", "/dev/null", "--framing", "rtu", "0", "1"}, "--framing"},
        {{"read-holding", "--tcp", "h", "--framing", "tcp", "0", "1"}, "--framing"},
        {{"simulate", "--listen", "host:x"}, "is not [HOST:]PORT"},
        {{"simulate", "--framing", "rtu"}, "--framing"},
    };
    for (const auto& Case : Cases) {
        const auto Result = clitest::RunTool(Case.Args);
        EXPECT_EQ(Result.ExitCode, 2) << Case.Message;
        EXPECT_THAT(Result.Err, HasSubstr(Case.Message));
    }
}

}  // namespace
}  // namespace zelvo::cli
