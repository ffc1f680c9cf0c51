// Every client command of the tool against a hostile server on a
// pseudo-terminal, in both framings: broken, cut, stretched and lying replies,
// wrong function codes, odd exception codes, a line that echoes the request,
// other servers talking and a line that never falls silent. Each run must end
// with the right outcome and exit code, and within the time its attempts may
// take.

#include "support/pty_responder.h"
#include "run_tool.h"

#include "support/case_name.h"
#include "support/byte_relay.h"
#include "support/pty_pair.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace clitest {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;
using testsupport::Rtu;
using testsupport::TPtyResponder;

constexpr uint32_t TimeoutMs = 100;
constexpr uint32_t Retries = 2;
constexpr uint32_t MinSilentMs = 10;
// Starting the command in-process, the pty's hand-over and a loaded machine.
constexpr auto Margin = 600ms;

struct TCommand {
    std::vector<std::string> Args;
    const char* Reply;   // the sound reply, address 1, without the error check
    int ByteCountAt;     // index of the byte count in Reply, or -1
    bool EchoAnswers;    // the request repeated is a sound reply
    bool Custom;         // replies are reported as they come, unchecked
};

const std::vector<TCommand> Commands = {
    {{"read-coils", "0", "10"}, "01 01 02 0D 03", 2, false, false},
    {{"read-discrete", "0", "3"}, "01 02 01 05", 2, false, false},
    {{"read-holding", "0", "2"}, "01 03 04 00 01 00 02", 2, false, false},
    {{"read-input", "0", "1"}, "01 04 02 AB CD", 2, false, false},
    {{"write-coil", "7", "1"}, "01 05 00 07 FF 00", -1, true, false},
    {{"write-register", "1", "515"}, "01 06 00 01 02 03", -1, true, false},
    {{"write-coils", "100", "1", "0", "1", "1"}, "01 0F 00 64 00 04", -1, false, false},
    {{"write-registers", "5", "1", "2", "3"}, "01 10 00 05 00 03", -1, false, false},
    {{"mask-write", "4", "242", "37"}, "01 16 00 04 00 F2 00 25", -1, true, false},
    {{"read-write", "3", "2", "14", "255"}, "01 17 04 12 34 56 78", 2, false, false},
    {{"read-exception-status"}, "01 07 05", -1, false, false},
    {{"diagnostics", "return-bus-message-count"}, "01 08 00 0B 12 34", -1, true, false},
    {{"report-server-id"}, "01 11 03 41 42 43", 2, false, false},
    {{"read-file-record", "4:1:2"}, "01 14 06 05 06 00 0D 00 FE", 2, false, false},
    {{"write-file-record", "4:7:1711,1214"}, "01 15 0B 06 00 04 00 07 00 02 06 AF 04 BE", -1, true, false},
    {{"custom", "65", "0102"}, "01 41 00", -1, true, true},
};

// What the server does with each request of a command.
struct TAttack {
    const char* Name;
    // The bytes the server answers with, from the sound reply's hex digits
    // and the request as it came; empty when the attack does not apply.
    std::function<rezidiz::TFrameData(const TCommand& C, bool Ascii)> Answer;
    // The outcome it must end with.
    std::function<std::string(const TCommand& C)> Outcome;
};

rezidiz::TFrameData Wire(bool Ascii, const std::string& Hex) { return Ascii ? testsupport::Ascii(Hex) : Rtu(Hex); }

std::vector<std::string> Bytes(const char* Hex)
{
    std::vector<std::string> Result;
    std::string Text(Hex);
    for (size_t i = 0; i < Text.size(); i += 3)
        Result.push_back(Text.substr(i, 2));
    return Result;
}

std::string Join(const std::vector<std::string>& Parts)
{
    std::string Text;
    for (const std::string& Part : Parts)
        Text += (Text.empty() ? "" : " ") + Part;
    return Text;
}

std::string HexByte(unsigned Value)
{
    static const char Digits[] = "0123456789ABCDEF";
    return {Digits[(Value >> 4) & 15], Digits[Value & 15]};
}

std::string Unless(const TCommand& C, const char* Checked, const char* Custom = "srNormalReply")
{
    return C.Custom ? Custom : Checked;
}

const std::vector<TAttack> Attacks = {
    {"random bytes",
     [](const TCommand&, bool) { return rezidiz::TFrameData{0x5A, 0xA5, 0x13, 0x37, 0xC0, 0xFF, 0xEE}; },
     [](const TCommand&) { return "srInvalidFrame"; }},
    {"truncated",
     [](const TCommand& C, bool Ascii) {
         auto Parts = Bytes(C.Reply);
         Parts.pop_back();
         return Wire(Ascii, Join(Parts));
     },
     [](const TCommand& C) {
         // Two bytes make no reply at all: a frame has a data byte at least.
         return Bytes(C.Reply).size() <= 3 ? std::string("srInvalidFrame") : Unless(C, "srUnmatchedReply");
     }},
    {"over-long", [](const TCommand& C, bool Ascii) { return Wire(Ascii, std::string(C.Reply) + " 00"); },
     [](const TCommand& C) { return Unless(C, "srUnmatchedReply"); }},
    {"lying byte count",
     [](const TCommand& C, bool Ascii) {
         if (C.ByteCountAt < 0)
             return rezidiz::TFrameData{};
         auto Parts = Bytes(C.Reply);
         Parts[size_t(C.ByteCountAt)] = HexByte(std::stoul(Parts[size_t(C.ByteCountAt)], nullptr, 16) + 1);
         return Wire(Ascii, Join(Parts));
     },
     [](const TCommand&) { return "srUnmatchedReply"; }},
    {"wrong function code",
     [](const TCommand& C, bool Ascii) {
         auto Parts = Bytes(C.Reply);
         Parts[1] = HexByte(std::stoul(Parts[1], nullptr, 16) ^ 0x20);
         return Wire(Ascii, Join(Parts));
     },
     [](const TCommand&) { return "srUnmatchedReply"; }},
    {"exception code 0",
     [](const TCommand& C, bool Ascii) { return Wire(Ascii, "01 " + HexByte(std::stoul(Bytes(C.Reply)[1], nullptr, 16) | 0x80) + " 00"); },
     [](const TCommand&) { return "srExceptionReply"; }},
    {"exception code 255",
     [](const TCommand& C, bool Ascii) { return Wire(Ascii, "01 " + HexByte(std::stoul(Bytes(C.Reply)[1], nullptr, 16) | 0x80) + " FF"); },
     [](const TCommand&) { return "srExceptionReply"; }},
    {"reply followed by garbage",
     [](const TCommand& C, bool Ascii) {
         rezidiz::TFrameData Frame = Wire(Ascii, C.Reply);
         Frame.insert(Frame.end(), {0x00, 0xFF, 0x3A, 0x55});
         return Frame;
     },
     // The tool ends a frame at the length its function code implies and its
     // check confirms: the whole reply is taken, the bytes after it are
     // purged before the next request.
     [](const TCommand&) { return "srNormalReply"; }},
};

struct THostileCase {
    const TAttack* Attack;
    bool Ascii;
};

class HostileServer : public ::testing::TestWithParam<THostileCase> {};

std::vector<std::string> ToolArgs(const TCommand& C, const std::string& Port, bool Ascii)
{
    std::vector<std::string> Args = C.Args;
    for (const std::string& Option :
         {std::string("--port"), Port, std::string("--mode"), std::string(Ascii ? "ascii" : "rtu"),
          std::string("--timeout"), std::to_string(TimeoutMs), std::string("--retries"), std::to_string(Retries),
          std::string("--min-silent"), std::to_string(MinSilentMs), std::string("--json")})
        Args.push_back(Option);
    return Args;
}

// The longest a command may take: every attempt waiting its whole timeout
// and the silence that ends a frame, and the margin.
std::chrono::milliseconds Budget()
{
    return std::chrono::milliseconds(Retries * (TimeoutMs + MinSilentMs)) + Margin;
}

struct TRun {
    TToolResult Result;
    std::chrono::milliseconds Took;
    std::string Reply;  // the outcome the JSON line names
};

TRun RunAgainst(const TCommand& C, const std::string& Port, bool Ascii)
{
    const TClock::time_point Start = TClock::now();
    TRun Run{RunTool(ToolArgs(C, Port, Ascii)), {}, {}};
    Run.Took = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - Start);
    const auto Json = nlohmann::json::parse(Run.Result.Out, nullptr, false);
    if (Json.is_object() && Json.contains("reply"))
        Run.Reply = Json["reply"];
    return Run;
}

TEST_P(HostileServer, EndsWithTheRightOutcomeWithinItsTime)
{
    const THostileCase& Case = GetParam();
    for (const TCommand& C : Commands) {
        const rezidiz::TFrameData Answer = Case.Attack->Answer(C, Case.Ascii);
        if (Answer.empty())
            continue;
        SCOPED_TRACE(C.Args.front());
        TPtyResponder Server(std::vector<rezidiz::TFrameData>(Retries, Answer));
        const TRun Run = RunAgainst(C, Server.Path(), Case.Ascii);
        std::string Expected = Case.Attack->Outcome(C);
        // A custom request's reply has no known length: in RTU only the
        // silence ends it, garbage included (ASCII frames end at CR LF).
        if (C.Custom && !Case.Ascii && std::string(Case.Attack->Name) == "reply followed by garbage")
            Expected = "srInvalidFrame";
        EXPECT_EQ(Run.Reply, Expected) << Run.Result.Out << Run.Result.Err;
        EXPECT_EQ(Run.Result.ExitCode, Expected == "srNormalReply" ? 0 : 1);
        EXPECT_LE(Run.Took, Budget());
    }
}

std::vector<THostileCase> HostileCases()
{
    std::vector<THostileCase> Cases;
    for (const TAttack& Attack : Attacks)
        for (const bool Ascii : {false, true})
            Cases.push_back({&Attack, Ascii});
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(Attacks, HostileServer, ::testing::ValuesIn(HostileCases()), [](const auto& Info) {
    return testsupport::CaseName(std::string(Info.param.Attack->Name) + (Info.param.Ascii ? "_ascii" : "_rtu"));
});

// The device command reading one register goes through the device model
// rather than the plain client: no attack may pass as a reading, and the
// read still ends within its one attempt.
TEST(HostileServerDevice, ASingleRegisterReadFailsWithinItsTime)
{
    const TCommand Read{{"device", "--register", "90"}, "01 03 02 00 60", 2, false, false};
    // The device model's line: one attempt, frames end after 50 ms of silence.
    const auto DeviceBudget = std::chrono::milliseconds(TimeoutMs + 50) + Margin;
    for (const bool Ascii : {false, true}) {
        for (const TAttack& Attack : Attacks) {
            SCOPED_TRACE(std::string(Attack.Name) + (Ascii ? " ascii" : " rtu"));
            TPtyResponder Server({Attack.Answer(Read, Ascii)});
            const TClock::time_point Start = TClock::now();
            const TToolResult Result =
                RunTool({"device", "--port", Server.Path(), "--protocol", Ascii ? "ascii" : "rtu", "--address", "1",
                         "--register", "90", "--timeout", std::to_string(TimeoutMs), "--json"});
            EXPECT_LE(TClock::now() - Start, DeviceBudget);
            if (std::string(Attack.Name) == "reply followed by garbage") {
                // A whole, checked reply with bytes after it still counts.
                EXPECT_EQ(Result.ExitCode, 0) << Result.Out << Result.Err;
                continue;
            }
            EXPECT_EQ(Result.ExitCode, 1) << Result.Out << Result.Err;
            EXPECT_EQ(Result.Out, "") << "no reading from a hostile reply";
        }
    }
}

// A two-wire line with no device: every request comes back as it went.
class TEchoLine : public testsupport::TByteRelay {
public:
    TEchoLine() { Start({FLine.Master()}); }
    ~TEchoLine() override { Stop(); }
    const std::string& Path() const { return FLine.SlavePath(); }

private:
    void OnChunk(size_t From, const rezidiz::TFrameData& Bytes) override { Send(From, Bytes); }

    testsupport::TPtyPair FLine;
};

// On a two-wire line with no device the request comes back as it went. That
// answers the writes whose reply repeats the request, and nothing else.
TEST(HostileServerEcho, TheEchoedRequestAnswersOnlyWritesThatRepeatIt)
{
    for (const bool Ascii : {false, true}) {
        for (const TCommand& C : Commands) {
            SCOPED_TRACE(C.Args.front() + (Ascii ? " ascii" : " rtu"));
            TEchoLine Line;
            const TRun Run = RunAgainst(C, Line.Path(), Ascii);
            // A request of the function code alone is shorter than any reply.
            const bool CodeAlone = C.Args.size() == 1;
            const std::string Expected =
                C.EchoAnswers ? "srNormalReply" : CodeAlone ? "srInvalidFrame" : "srUnmatchedReply";
            EXPECT_EQ(Run.Reply, Expected) << Run.Result.Out << Run.Result.Err;
            EXPECT_EQ(Run.Result.ExitCode, C.EchoAnswers ? 0 : 1);
            EXPECT_LE(Run.Took, Budget());
        }
    }
}

// A line that never falls silent for the client: another server answering
// someone else every 70 ms, or bytes without a pause. Each attempt must still
// end at its timeout, counted from the request.
class TStreamingLine {
public:
    TStreamingLine(rezidiz::TFrameData Bytes, std::chrono::milliseconds Period)
        : FThread([this, Bytes, Period] {
              // Starts with the first request, then never stops.
              while (!FDone && FLine.Read(1, 20ms).empty()) {
              }
              while (!FDone) {
                  FLine.Read(512, 0ms);
                  FLine.Write(Bytes);
                  std::this_thread::sleep_for(Period);
              }
          })
    {
    }
    ~TStreamingLine()
    {
        FDone = true;
        FThread.join();
    }
    const std::string& Path() const { return FLine.SlavePath(); }

private:
    testsupport::TPtyPair FLine;
    std::atomic<bool> FDone = false;
    std::thread FThread;
};

// Runs every command in both framings on a line that Line streams onto, and
// checks the exit code, the time and, when given, the outcome.
template <class MakeLine>
void RunOnBusyLines(MakeLine&& Line, const char* Outcome)
{
    for (const bool Ascii : {false, true}) {
        for (const TCommand& C : Commands) {
            SCOPED_TRACE(C.Args.front() + (Ascii ? " ascii" : " rtu"));
            const auto Busy = Line(C, Ascii);
            const TRun Run = RunAgainst(C, Busy->Path(), Ascii);
            if (Outcome)
                EXPECT_EQ(Run.Reply, Outcome) << Run.Result.Out << Run.Result.Err;
            else
                EXPECT_NE(Run.Reply, "srNormalReply") << Run.Result.Out << Run.Result.Err;
            EXPECT_EQ(Run.Result.ExitCode, 1);
            EXPECT_LE(Run.Took, Budget());
        }
    }
}

TEST(HostileServerBusyLine, BytesWithoutAPauseEndEachAttemptAtItsTimeout)
{
    RunOnBusyLines(
        [](const TCommand&, bool) { return std::make_unique<TStreamingLine>(rezidiz::TFrameData(16, 0x55), 1ms); },
        nullptr);
}

// Another server's replies are no reply: the outcome is that of a silent
// device.
TEST(HostileServerBusyLine, AnotherServerTalkingDoesNotExtendAnAttempt)
{
    RunOnBusyLines(
        [](const TCommand& C, bool Ascii) {
            return std::make_unique<TStreamingLine>(Wire(Ascii, "02" + std::string(C.Reply).substr(2)), 70ms);
        },
        "srNone");
}

}  // namespace
}  // namespace clitest
