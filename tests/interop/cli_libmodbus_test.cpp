// The zelvo-modbus program, run as a user runs it, against libmodbus serving
// RTU on the far end of a pseudo-terminal cable.

#include "support/libmodbus_server.h"
#include "support/program_run.h"
#include "support/pty_relay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testsupport::TProgramResult;

// The unit address the libmodbus server is built with and the program is given through --address,
// so its requests reach that server.
constexpr int ServerAddress = 17;

// Each test gets a fresh pseudo-terminal relay and libmodbus server. Relay must stay declared
// before Server, because members are built in declaration order and Server opens Relay.PathB().
class ProgramAgainstLibmodbus : public ::testing::Test {
protected:
    // Runs zelvo-modbus COMMAND with the link options for the server, then Args.
    TProgramResult Run(const std::string& Command, std::vector<std::string> Args)
    {
        // The program talks on end A while the server listens on end B. The 20 ms of silence
        // matches what the client tests use against the same server.
        std::vector<std::string> All{Command, "--port", Relay.PathA(), "--address", std::to_string(ServerAddress),
                                     "--min-silent", "20"};
        // Test arguments such as --json or --broadcast and the positional values come after the
        // link options.
        All.insert(All.end(), Args.begin(), Args.end());
        return testsupport::RunProgram(testsupport::BuiltProgram("src/cli/zelvo-modbus"), All);
    }

    testsupport::TPtyRelay Relay;
    testsupport::TLibmodbusServer Server{Relay.PathB(), ServerAddress};
};

TEST_F(ProgramAgainstLibmodbus, ReadsRegistersAsText)
{
    // Values 0 and 0xFFFF check the edges of the decimal and four-digit hex formats.
    Server.SetHoldingRegister(10, 1234);
    Server.SetHoldingRegister(11, 0);
    Server.SetHoldingRegister(12, 0xFFFF);

    const TProgramResult Result = Run("read-holding", {"10", "3"});

    EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
    // Each line is "address: decimal (hex)", for example 1234 is shown as 0x04D2.
    EXPECT_EQ(Result.Out, "10: 1234 (0x04D2)\n11: 0 (0x0000)\n12: 65535 (0xFFFF)\n");
    EXPECT_EQ(Result.Err, "");
}

TEST_F(ProgramAgainstLibmodbus, WritesRegistersAndReportsThemAsJson)
{
    // Hex and decimal arguments mix: start 0x20 becomes 32 and 0xffff becomes 65535, as the JSON
    // fields below show.
    const TProgramResult Result = Run("write-registers", {"--json", "0x20", "16", "0xffff"});

    ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
    const nlohmann::json Object = nlohmann::json::parse(Result.Out);
    EXPECT_EQ(Object["id"], 0);
    EXPECT_EQ(Object["reply"], "srNormalReply");
    EXPECT_EQ(Object["retries"], 1);
    EXPECT_EQ(Object["status"], "Transaction succeeded");
    EXPECT_EQ(Object["start"], 32);
    EXPECT_EQ(Object["values"], nlohmann::json::array({16, 65535}));
    // On a normal reply the key is left out; the exception test below finds it present.
    EXPECT_FALSE(Object.contains("exceptionCode"));
    EXPECT_EQ(Server.HoldingRegister(32), 16);
    EXPECT_EQ(Server.HoldingRegister(33), 0xFFFF);
}

TEST_F(ProgramAgainstLibmodbus, ExceptionReplyExitsOneWithItsCodeAndText)
{
    // libmodbus sends at most 2000 bits a reply: exception 3.
    const TProgramResult Result = Run("read-coils", {"--json", "0", "2001"});

    // An exception reply gives exit code 1, while link and usage errors give 2.
    EXPECT_EQ(Result.ExitCode, 1);
    const nlohmann::json Object = nlohmann::json::parse(Result.Out);
    EXPECT_EQ(Object["reply"], "srExceptionReply");
    EXPECT_EQ(Object["exceptionCode"], 3);
    EXPECT_EQ(Object["status"], "Failed (server returned exception reply): Illegal data value");
    EXPECT_EQ(Object["values"], nlohmann::json::array());
    EXPECT_THAT(Result.Err, HasSubstr("Failed (server returned exception reply): Illegal data value"));
}

TEST_F(ProgramAgainstLibmodbus, BroadcastWriteReachesTheServer)
{
    const TProgramResult Result = Run("write-coil", {"--broadcast", "7", "1"});

    EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
    EXPECT_EQ(Result.Out, "broadcast 0 sent\n");
    // A broadcast gets no reply, so the program can exit before the server has applied it.
    // WaitHandled gives the server up to 2 s to count the request before the coil is checked.
    ASSERT_TRUE(Server.WaitHandled(1, 2s));
    EXPECT_TRUE(Server.Coil(7));
}

// This needs no relay or server, so it uses plain TEST rather than the fixture.
TEST(Program, BadPortIsALinkError)
{
    const TProgramResult Result = testsupport::RunProgram(testsupport::BuiltProgram("src/cli/zelvo-modbus"),
                                                          {"read-holding", "--port", "/dev/no-such-port", "0", "1"});

    EXPECT_EQ(Result.ExitCode, 2);
    EXPECT_THAT(Result.Err, HasSubstr("Could not open serial port"));
    EXPECT_EQ(Result.Out, "");
}

TEST(Program, UsageErrorExitsTwoWithTheMessage)
{
    // "0x1G" fails because G is not a hex digit; the message names the START argument and stdout
    // stays empty.
    const TProgramResult Result = testsupport::RunProgram(testsupport::BuiltProgram("src/cli/zelvo-modbus"),
                                                          {"read-holding", "--port", "/dev/null", "0x1G", "1"});

    EXPECT_EQ(Result.ExitCode, 2);
    EXPECT_THAT(Result.Err, HasSubstr("START: '0x1G' is not a number"));
    EXPECT_EQ(Result.Out, "");
}

}  // namespace
