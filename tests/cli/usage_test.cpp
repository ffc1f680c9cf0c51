// Usage errors: exit code 2, the message on stderr, nothing on stdout.

#include "support/pty_responder.h"
#include "cli/run_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using clitest::RunTool;
using clitest::TToolResult;
using ::testing::HasSubstr;

// Help at the top level and for a single command is no usage error; both must exit 0 and write to
// stdout.
TEST(Usage, HelpListsTheCommandsAndSucceeds)
{
    const TToolResult Main = RunTool({"--help"});
    const TToolResult Command = RunTool({"write-coils", "--help"});

    EXPECT_EQ(Main.ExitCode, 0);
    for (const char* Name : {"read-holding", "read-input", "write-register", "write-registers", "mask-write",
                             "read-write", "read-coils", "read-discrete", "write-coil", "write-coils",
                             "read-exception-status", "diagnostics", "report-server-id", "read-file-record",
                             "write-file-record", "custom"})
        EXPECT_THAT(Main.Out, HasSubstr(Name));
    EXPECT_EQ(Command.ExitCode, 0);
    EXPECT_THAT(Command.Out, HasSubstr("--broadcast"));
    EXPECT_THAT(Command.Out, HasSubstr("--port"));
}

// Each case is refused by the command-line parser itself, so the /dev/null ports are never opened
// as a line.
TEST(Usage, CommandLineErrorsExitTwo)
{
    // 4294967296 is 2^32 and 18446744073709551617 is 2^64+1; a parser that wrapped at 32 or 64
    // bits would turn them into 0 and 1, both in range, so these cases demand the range message.
    const struct {
        std::vector<std::string> Args;
        const char* Message;
    } Cases[] = {
        {{}, "A command is required"},
        {{"read-holding", "0", "1"}, "--port is required"},
        {{"read-holding", "--port", "/dev/null", "0"}, "COUNT is required"},
        {{"read-holding", "--port", "/dev/null", "0", "70000"}, "COUNT: '70000' must be between 0 and 65535"},
        {{"write-coil", "--port", "/dev/null", "1", "2"}, "VALUE: '2' must be between 0 and 1"},
        {{"diagnostics", "--port", "/dev/null", "return-everything"}, "return-everything not in"},
        {{"read-file-record", "--port", "/dev/null", "1:2"}, "'1:2' is not of the form FILE:RECORD:COUNT"},
        {{"read-file-record", "--port", "/dev/null", "1:10000:1"}, "must be between 0 and 9999"},
        {{"custom", "--port", "/dev/null", "3", "0001000"}, "two digits each"},
        {{"read-holding", "--port", "/dev/null", "--broadcast", "0", "1"}, "--broadcast"},
        {{"frobnicate"}, "Unknown command: frobnicate"},
        {{"--bogus", "read-holding", "--port", "/dev/null", "0", "1"}, "not expected: --bogus"},
        {{"read-holding", "--port", "/dev/null", "0", "1", "2"}, "not expected: 2"},
        {{"read-holding", "--port", "/dev/null", "--speed", "9", "0", "1"}, "--speed"},
        // One number parser for every option: no overflow, floats, exponents or signs.
        {{"simulate", "--freeze-after", "4294967296"}, "--freeze-after: '4294967296' must be between 0 and 864000"},
        {{"simulate", "--freeze-after", "18446744073709551617"}, "must be between 0 and 864000"},
        {{"simulate", "--freeze-after", "1.5"}, "--freeze-after: '1.5' is not a number"},
        {{"simulate", "--freeze-after", "1e3"}, "'1e3' is not a number"},
        {{"simulate", "--freeze-after", "+5"}, "'+5' is not a number"},
        {{"simulate", "--freeze-after", "-1"}, "--freeze-after"},
        // The metrics endpoint serves while a command polls, where it is told.
        {{"device", "--port", "/dev/null", "--metrics", "9101"}, "--metrics: serves while polling"},
        {{"device", "--port", "/dev/null", "--poll", "100", "--metrics", "host:port"}, "is not [HOST:]PORT"},
    };
    // Besides exit 2 and the message on stderr, stdout must stay empty, so no partial output goes
    // out before the error.
    for (const auto& Case : Cases) {
        const TToolResult Result = RunTool(Case.Args);
        EXPECT_EQ(Result.ExitCode, 2) << Case.Message;
        EXPECT_THAT(Result.Err, HasSubstr(Case.Message));
        EXPECT_EQ(Result.Out, "") << Case.Message;
    }
}

// Arguments the client refuses come up once the port is open; they are
// usage errors all the same, and nothing goes out on the line.
TEST(Usage, ArgumentsTheClientRefusesExitTwoWithItsMessage)
{
    testsupport::TPtyResponder Line;
    // Three leading numbers, then 122 values of 7: one more than the 121 the expected message
    // allows.
    std::vector<std::string> ReadWrite122{"read-write", "0", "1", "0"};
    ReadWrite122.resize(ReadWrite122.size() + 122, "7");
    const struct {
        std::vector<std::string> Args;
        const char* Message;
    } Cases[] = {
        {{"read-holding", "0", "126"}, "Register count must be between 1 and 125"},
        {{"read-input", "65535", "2"}, "Starting register index is invalid (65535)"},
        {{"read-coils", "0", "2009"}, "Discrete i/o count must be between 1 and 2008"},
        {ReadWrite122, "Register count must be between 1 and 121"},
        {{"read-file-record", "1:9999:2"}, "Starting register index is invalid (9999)"},
        {{"read-holding", "--address", "0", "0", "1"}, "Address 0 is the broadcast address"},
    };
    for (const auto& Case : Cases) {
        std::vector<std::string> Args = Case.Args;
        // The cases leave out the port; it is inserted right after the command name, pointing at
        // the responder's terminal.
        Args.insert(Args.begin() + 1, {"--port", Line.Path()});
        const TToolResult Result = RunTool(Args);
        EXPECT_EQ(Result.ExitCode, 2) << Case.Message;
        EXPECT_THAT(Result.Err, HasSubstr(Case.Message));
        EXPECT_EQ(Result.Out, "") << Case.Message;
    }
    // The responder saw no request, so each refusal came after the port was opened but before
    // anything was sent.
    EXPECT_TRUE(Line.Requests().empty());
}

// /dev/null is no serial port, so opening the line fails; this link error also exits with 2.
TEST(Usage, PortThatCannotBeOpenedIsALinkError)
{
    const TToolResult Result = RunTool({"read-holding", "--port", "/dev/null", "0", "1"});

    EXPECT_EQ(Result.ExitCode, 2);
    EXPECT_THAT(Result.Err, HasSubstr("Could not open serial port"));
}

}  // namespace
