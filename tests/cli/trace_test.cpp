// --trace: the frames of client commands and of `device` on standard error in
// the traffic panel's format, failed reads included, the output unchanged.

#include "support/pty_responder.h"
#include "run_tool.h"

#include "support/child_process.h"
#include "support/program_run.h"
#include "support/simulator_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace zelvo::cli {
namespace {

using namespace std::chrono_literals;
using testsupport::Rtu;
using testsupport::TPtyResponder;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// Splits on newlines and drops the terminators; a last line with no newline is still kept.
std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> Result;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);)
        Result.push_back(Line);
    return Result;
}

TEST(Trace, ClientCommandPrintsEachFrameAndEachFailedAttempt)
{
    // Flipping every bit of the last byte spoils the frame's check, so the client sees a damaged
    // reply; 0x11 is address 17 and 0x2A is the 42 printed below.
    rezidiz::TFrameData Damaged = Rtu("11 03 02 00 2A");
    Damaged.back() ^= 0xFF;
    // Silent, then a damaged reply, then a good one.
    TPtyResponder Line({{}, Damaged, Rtu("11 03 02 00 2A")});
    const auto Result = clitest::RunTool({"read-holding", "5", "1", "--port", Line.Path(), "--address", "17",
                                          "--retries", "3", "--timeout", "150", "--min-silent", "10", "--trace"});
    EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
    EXPECT_EQ(Result.Out, "5: 42 (0x002A)\n");
    const std::string Time = "[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}";
    // Request len 8 is address, function, four data bytes (start 5, count 1) and two CRC bytes;
    // the reply's 7 is address, function, byte count, two value bytes and CRC.
    const std::string Request = Time + "  Tx  addr 17  03 Read Holding Registers  data 00 05 00 01  len 8";
    const std::string Reply = Time + "  Rx  addr 17  03 Read Holding Registers  data 02 00 2A  len 7  ";
    // Each resend carries its retry number, and so do the replies to it; two of the three allowed
    // retries are used.
    EXPECT_THAT(Lines(Result.Err),
                ElementsAre(MatchesRegex(Request), MatchesRegex(Time + "  Rx  timeout \\(no reply\\)"),
                            MatchesRegex(Request + "  retry 1"),
                            MatchesRegex(Reply + "CRC error  [0-9]+\\.[0-9] ms  retry 1"),
                            MatchesRegex(Request + "  retry 2"),
                            MatchesRegex(Reply + "ok  [0-9]+\\.[0-9] ms  retry 2")));
}

// Without --trace, standard error must stay completely empty even though the write succeeds.
TEST(Trace, WithoutTheOptionNothingIsTraced)
{
    TPtyResponder Line({Rtu("11 06 0005 002A")});
    const auto Result = clitest::RunTool({"write-register", "5", "42", "--port", Line.Path(), "--address", "17"});
    EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
    EXPECT_EQ(Result.Err, "");
}

TEST(Trace, DeviceCommandTracesItsReads)
{
    const std::string Program = testsupport::BuiltProgram("src/cli/zelvo-modbus");
    // Every read gets exception 2, so device exits 1 with nothing on stdout, while the trace still
    // shows the request for 100 (0x64) registers from 0 and the reply function 0x83.
    testsupport::TSimulatorProcess Simulator({"--fault", "exception:2"});
    const auto Result = testsupport::RunProgram(Program, {"device", "--port", Simulator.Path(), "--trace", "--json"});
    Simulator.Stop(SIGTERM);
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Out, "");
    EXPECT_THAT(Result.Err, ::testing::ContainsRegex("  Tx  addr 3  03 Read Holding Registers  data 00 00 00 64  len 8"));
    EXPECT_THAT(Result.Err, ::testing::ContainsRegex(
                                "  Rx  addr 3  83 Exception 02 Illegal data address  data 02  len 5  exception  "));
}

}  // namespace
}  // namespace zelvo::cli
