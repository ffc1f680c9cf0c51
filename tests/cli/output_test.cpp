// What the tool sends and prints for each kind of request and outcome,
// against scripted replies on a pseudo-terminal line (server address 17).

#include "support/pty_responder.h"
#include "cli/run_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testsupport::Ascii;
using testsupport::Rtu;
using testsupport::TPtyResponder;
using clitest::TToolResult;
using nlohmann::json;
using TFrames = std::vector<rezidiz::TFrameData>;
using ::testing::HasSubstr;

// Runs Command against Line as a client of server 17, then Args.
TToolResult RunOn(const TPtyResponder& Line, const std::string& Command, std::vector<std::string> Args)
{
    // 17 is 0x11, the first byte of the scripted replies. Args come after the fixed arguments, so
    // a test's own --address, as the custom and write-coil tests pass 0, is the one used.
    std::vector<std::string> All{Command, "--port", Line.Path(), "--address", "17", "--min-silent", "20"};
    All.insert(All.end(), Args.begin(), Args.end());
    return clitest::RunTool(All);
}

// Every output line must be one complete JSON object, as --repeat prints one per poll; json::parse
// throws on anything else.
std::vector<json> JsonLines(const std::string& Text)
{
    std::vector<json> Lines;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);)
        Lines.push_back(json::parse(Line));
    return Lines;
}

// Coil bits come lowest first: 0x0D gives 1,0,1,1,0,0,0,0 for addresses 100 to 107 and 0x03 gives
// 1,1 for 108 and 109.
TEST(Output, BitsAsTextOneAddressALine)
{
    TPtyResponder Line({Rtu("11 01 02 0D 03")});

    const TToolResult Result = RunOn(Line, "read-coils", {"100", "10"});

    EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
    EXPECT_EQ(Result.Out, "100: 1\n101: 0\n102: 1\n103: 1\n104: 0\n105: 0\n106: 0\n107: 0\n108: 1\n109: 1\n");
    EXPECT_EQ(Line.Requests(), TFrames{Rtu("11 01 0064 000A")});
}

TEST(Output, JsonExtrasOfTheServerInformationRequests)
{
    // Each scripted reply answers the next request, in order across the three runs.
    TPtyResponder Line({Rtu("11 07 05"), Rtu("11 08 000B 012C"), Rtu("11 11 03 AB CD FF")});

    const TToolResult Status = RunOn(Line, "read-exception-status", {"--json"});
    const TToolResult Diagnostics = RunOn(Line, "diagnostics", {"--json", "return-bus-message-count"});
    const TToolResult Identity = RunOn(Line, "report-server-id", {"--json"});

    ASSERT_EQ(Status.ExitCode, 0) << Status.Err;
    // The one status byte 0x05 becomes eight flags, bit 0 first.
    EXPECT_EQ(json::parse(Status.Out)["values"], json::parse("[true,false,true,false,false,false,false,false]"));
    ASSERT_EQ(Diagnostics.ExitCode, 0) << Diagnostics.Err;
    // The diagnostics data 0x012C is 300.
    EXPECT_EQ(json::parse(Diagnostics.Out)["result"], 300);
    EXPECT_EQ(json::parse(Diagnostics.Out)["action"], "return-bus-message-count");
    ASSERT_EQ(Identity.ExitCode, 0) << Identity.Err;
    EXPECT_EQ(json::parse(Identity.Out)["count"], 3);
    EXPECT_EQ(json::parse(Identity.Out)["data"], "ABCDFF");
    EXPECT_EQ(Line.Requests(), (TFrames{Rtu("11 07"), Rtu("11 08 000B 0000"), Rtu("11 11")}));
}

TEST(Output, FileRecordsReadAndWritten)
{
    const rezidiz::TFrameData WriteRequest = Rtu("11 15 14 06 0004 0001 0002 0102 0304 06 0009 0000 0001 FFFF");
    // The second reply equals the write request, as the server echoes a file-record write.
    TPtyResponder Line({Rtu("11 14 0C 05 06 0102 0304 05 06 0000 0007"), WriteRequest});

    // Read arguments are file:record:count with the file in decimal or hex; write arguments are
    // file:record:value,value.
    const TToolResult Read = RunOn(Line, "read-file-record", {"--json", "4:1:2", "0x9:0:2"});
    const TToolResult Written = RunOn(Line, "write-file-record", {"4:1:258,772", "9:0:0xFFFF"});

    ASSERT_EQ(Read.ExitCode, 0) << Read.Err;
    EXPECT_EQ(json::parse(Read.Out)["records"],
              json::parse(R"([{"file":4,"record":1,"values":[258,772]},{"file":9,"record":0,"values":[0,7]}])"));
    ASSERT_EQ(Written.ExitCode, 0) << Written.Err;
    // Each written register gets its own line, records counted up from the given one: 258 and 772
    // land in records 1 and 2 of file 4.
    EXPECT_EQ(Written.Out, "file 4, record 1: 258 (0x0102)\nfile 4, record 2: 772 (0x0304)\n"
                           "file 9, record 0: 65535 (0xFFFF)\n");
    EXPECT_EQ(Line.Requests(), (TFrames{Rtu("11 14 0E 06 0004 0001 0002 06 0009 0000 0002"), WriteRequest}));
}

TEST(Output, PromiscuousCustomRequestReportsWhoAnsweredAndTheReplyPdu)
{
    TPtyResponder Line({Rtu("09 41 AA BB")});

    // With --promiscuous the request goes to address 0 and the reply from server 9 is still taken;
    // its data is reported from the function byte on.
    const TToolResult Result = RunOn(Line, "custom", {"--json", "--address", "0", "--promiscuous", "0x41", "01 02"});

    ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
    const json Object = json::parse(Result.Out);
    EXPECT_EQ(Object["reply"], "srNormalReply");
    EXPECT_EQ(Object["address"], 9);
    EXPECT_EQ(Object["command"], 0x41);
    EXPECT_EQ(Object["data"], "41AABB");
    EXPECT_EQ(Line.Requests(), TFrames{Rtu("00 41 01 02")});
}

TEST(Output, FailedOutcomesExitOneWithTheirText)
{
    // Flipping the last CRC byte keeps the length but fails the frame check.
    rezidiz::TFrameData BadCrc = Rtu("11 03 04 0001 0002");
    BadCrc.back() ^= 0xFF;
    const struct {
        rezidiz::TFrameData Reply;
        const char* ReplyName;
        const char* Status;
    } Cases[] = {
        {Rtu("11 83 02"), "srExceptionReply", "Failed (server returned exception reply): Illegal data address"},
        {Rtu("11 03 02 0001"), "srUnmatchedReply", "Failed (reply does not match request)"},
        {BadCrc, "srInvalidFrame", "Timed out (reply frame is corrupted)"},
        {{}, "srNone", "Timed out (no reply)"},
    };
    for (const auto& Case : Cases) {
        TPtyResponder Line({Case.Reply});
        // A 100 ms timeout keeps the no-reply case short.
        const TToolResult Result = RunOn(Line, "read-holding", {"--json", "--timeout", "100", "0", "2"});
        EXPECT_EQ(Result.ExitCode, 1) << Case.ReplyName;
        const json Object = json::parse(Result.Out);
        EXPECT_EQ(Object["reply"], Case.ReplyName);
        EXPECT_EQ(Object["status"], Case.Status);
        EXPECT_EQ(Object["values"], json::array()) << Case.ReplyName;
        // Only the exception reply adds exceptionCode.
        EXPECT_EQ(Object.contains("exceptionCode"), Case.Reply == Rtu("11 83 02")) << Case.ReplyName;
        EXPECT_EQ(Result.Err, std::string(Case.Status) + "\n");
    }
}

TEST(Output, TextModePrintsNothingButTheOutcomeOfAFailure)
{
    TPtyResponder Line({Rtu("11 90 04")});

    // In text mode stdout stays empty on failure, and only the outcome, exception 04 by its name,
    // goes to stderr.
    const TToolResult Result = RunOn(Line, "write-registers", {"0", "1"});

    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Out, "");
    EXPECT_EQ(Result.Err, "Failed (server returned exception reply): Server failure\n");
}

TEST(Output, RetriesAreCountedAndReported)
{
    // With no scripted replies every attempt times out.
    TPtyResponder Line;  // silent

    const TToolResult Result = RunOn(Line, "write-register", {"--json", "--timeout", "50", "--retries", "3", "8", "9"});

    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(json::parse(Result.Out)["retries"], 3);
    // --retries 3 sends the request three times in all.
    EXPECT_EQ(Line.Requests(), TFrames(3, Rtu("11 06 0008 0009")));
}

TEST(Output, RepeatPollsAndPrintsOneObjectPerPoll)
{
    TPtyResponder Line({Rtu("11 04 02 0001"), Rtu("11 84 06"), Rtu("11 04 02 0003")});

    // --interval 0 runs the polls back to back; the failed middle poll makes the exit code 1 while
    // all three still print.
    const TToolResult Result = RunOn(Line, "read-input", {"--json", "--repeat", "3", "--interval", "0", "7", "1"});

    EXPECT_EQ(Result.ExitCode, 1) << "one poll failed";
    const std::vector<json> Lines = JsonLines(Result.Out);
    ASSERT_EQ(Lines.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Lines[i]["id"], i);
    EXPECT_EQ(Lines[0]["values"], json::array({1}));
    EXPECT_EQ(Lines[1]["exceptionCode"], 6);
    EXPECT_EQ(Lines[2]["values"], json::array({3}));
    EXPECT_EQ(Lines[2]["start"], 7);
}

TEST(Output, BroadcastGoesToAddressZeroAndPrintsItsID)
{
    TPtyResponder Line;

    // Broadcasts expect no reply, so the silent responder is enough; both runs report broadcast id
    // 0.
    const TToolResult Json = RunOn(Line, "write-registers", {"--json", "--broadcast", "5", "1", "0x8000"});
    // Address 0 makes a write a broadcast too.
    const TToolResult Text = RunOn(Line, "write-coil", {"--address", "0", "3", "1"});

    EXPECT_EQ(Json.ExitCode, 0) << Json.Err;
    EXPECT_EQ(json::parse(Json.Out), json::parse(R"({"id":0,"broadcast":true})"));
    EXPECT_EQ(Text.ExitCode, 0) << Text.Err;
    EXPECT_EQ(Text.Out, "broadcast 0 sent\n");
    // Setting coil 3 sends the value 0xFF00.
    EXPECT_EQ(Line.Requests(), (TFrames{Rtu("00 10 0005 0002 04 0001 8000"), Rtu("00 05 0003 FF00")}));
}

TEST(Output, AsciiModeFramesAndReadsAscii)
{
    TPtyResponder Line({Ascii("11 03 04 04D2 0000")});

    // Start 0x10 prints as register 16, and both directions use ASCII framing.
    const TToolResult Result = RunOn(Line, "read-holding", {"--mode", "ascii", "0x10", "2"});

    EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
    EXPECT_EQ(Result.Out, "16: 1234 (0x04D2)\n17: 0 (0x0000)\n");
    EXPECT_EQ(Line.Requests(), TFrames{Ascii("11 03 0010 0002")});
}

TEST(Output, LowLatencyThePortLacksIsReportedAndTheReadGoesOn)
{
    TPtyResponder Line({Rtu("11 03 02 04D2")});

    const TToolResult Result = RunOn(Line, "read-holding", {"--low-latency", "0x10", "1"});

    EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
    EXPECT_EQ(Result.Out, "16: 1234 (0x04D2)\n");
    // A pseudo-terminal has no low-latency flag; the tool says so on stderr and still exits 0.
    EXPECT_THAT(Result.Err, HasSubstr("No low latency on " + Line.Path() + ": the driver has no low-latency flag"));
}

TEST(Output, WritesEchoWhatTheServerAcknowledged)
{
    TPtyResponder Line({Rtu("11 16 0004 00F2 0025"), Rtu("11 17 04 0011 0022"), Rtu("11 0F 0010 0003")});

    const TToolResult Mask = RunOn(Line, "mask-write", {"4", "0xF2", "0x25"});
    const TToolResult ReadWrite = RunOn(Line, "read-write", {"--json", "1", "2", "3", "0xAAAA"});
    const TToolResult Coils = RunOn(Line, "write-coils", {"--json", "16", "1", "0", "1"});

    EXPECT_EQ(Mask.Out, "4: and 0x00F2, or 0x0025\n");
    const json Both = json::parse(ReadWrite.Out);
    EXPECT_EQ(Both["values"], json::array({0x11, 0x22}));
    EXPECT_EQ(Both["written"], json::array({0xAAAA}));
    EXPECT_EQ(Both["writeStart"], 3);
    EXPECT_EQ(json::parse(Coils.Out)["values"], json::array({true, false, true}));
    EXPECT_EQ(Line.Requests(), (TFrames{Rtu("11 16 0004 00F2 0025"), Rtu("11 17 0001 0002 0003 0001 02 AAAA"),
                                            Rtu("11 0F 0010 0003 01 05")}));
}

}  // namespace

namespace {

// The adapter vanishes while a request waits for its reply: the worker ends
// with a fatal error, which is a link error, not a hang and not a timeout.
TEST(Output, LineLostDuringARequestIsALinkError)
{
    testsupport::TPtyPair Pair;
    // Waits for the 8-byte request, then closes both ends while the tool waits up to 3000 ms for
    // its reply.
    std::thread Unplug([&Pair] {
        Pair.Read(8, std::chrono::seconds(5));  // the request has gone out
        Pair.CloseSlave();
        Pair.CloseMaster();
    });

    const TToolResult Result =
        clitest::RunTool({"read-holding", "--port", Pair.SlavePath(), "--timeout", "3000", "0", "1"});
    Unplug.join();

    // Exit code 2 sets the lost line apart from a timeout, which exits 1.
    EXPECT_EQ(Result.ExitCode, 2);
    EXPECT_NE(Result.Err, "");
    EXPECT_EQ(Result.Out, "");
}

}  // namespace
