// zelvo-modbus simulate as a user runs it: a separate process that prints
// the path of its pseudo-terminal, serves it, and cleans up on a signal.

#include "cli/cli_app.h"

#include "support/child_process.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace zelvo::cli {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testsupport::BuiltProgram;

// The simulator is the built program run as its own process, so signals reach a real process and
// its stdout shows what a user sees.
const std::string Program = BuiltProgram("src/cli/zelvo-modbus");

// Uses lstat rather than stat, so a link left behind still counts as present even after the
// pseudo-terminal it points to is gone.
bool Exists(const std::string& Path)
{
    struct stat Info {};
    return ::lstat(Path.c_str(), &Info) == 0;
}

TEST(SimulateCommand, PrintsItsPathServesItAndRemovesItsLinkOnSigterm)
{
    TTempDir Dir;
    const std::string Link = Dir.File("zelvo");
    // --link asks the simulator to put a symlink to its terminal at Link, and --address 5 sets the
    // address it answers on.
    testsupport::TChildProcess Simulator(Program, {"simulate", "--address", "5", "--link", Link});
    // The simulator's first output line is its terminal's path; ReadLine gives up after 5 s, and
    // then the test fails with the child's stderr.
    const auto Path = Simulator.ReadLine(5s);
    ASSERT_TRUE(Path.has_value()) << Simulator.Err();
    EXPECT_THAT(*Path, ::testing::StartsWith("/dev/pts/"));
    EXPECT_EQ(std::filesystem::read_symlink(Link).string(), *Path);

    // The client reaches the simulator through the link rather than the pts path, and uses the
    // same address 5.
    const testsupport::TProgramResult Read =
        testsupport::RunProgram(Program, {"read-holding", "--port", Link, "--address", "5", "--json", "90", "1"});
    EXPECT_EQ(Read.ExitCode, 0) << Read.Err;
    EXPECT_THAT(Read.Out, HasSubstr("\"values\":[96]"));

    // SIGTERM is a normal stop: the exit code must be 0 and the link must be removed.
    Simulator.Signal(SIGTERM);
    EXPECT_EQ(Simulator.Wait(5s), 0) << Simulator.Err();
    EXPECT_FALSE(Exists(Link));
}

TEST(SimulateCommand, ServesAsciiWithAFaultAndStopsOnSigint)
{
    // No --link here, so the client uses the printed path; the fault makes the simulator answer
    // with exception 6.
    testsupport::TChildProcess Simulator(Program, {"simulate", "--mode", "ascii", "--fault", "exception:6"});
    const auto Path = Simulator.ReadLine(5s);
    ASSERT_TRUE(Path.has_value()) << Simulator.Err();

    const testsupport::TProgramResult Read =
        testsupport::RunProgram(Program, {"read-holding", "--port", *Path, "--mode", "ascii", "--address", "3",
                                          "--json", "0", "1"});
    // An exception reply ends with exit code 1, apart from the 2 of usage and link errors.
    EXPECT_EQ(Read.ExitCode, 1) << Read.Err;
    EXPECT_THAT(Read.Out, HasSubstr("\"reply\":\"srExceptionReply\""));
    EXPECT_THAT(Read.Out, HasSubstr("\"exceptionCode\":6"));

    Simulator.Signal(SIGINT);
    EXPECT_EQ(Simulator.Wait(5s), 0) << Simulator.Err();
}

// These run in-process through cli::Run, with string streams for output; each case must be refused
// with 2 and a message on stderr.
TEST(SimulateCommand, RefusesBadArgumentsAndMissingPorts)
{
    const std::vector<std::vector<std::string>> Cases = {
        {"simulate", "--fault", "sometimes"},
        {"simulate", "--fault", "exception:0"},
        {"simulate", "--address", "0"},
        {"simulate", "--fault-every", "0"},
        {"simulate", "--port", "/dev/null", "--link", "/tmp/x"},
    };
    // Run expects the program name first, where argv[0] would hold it.
    for (const auto& Args : Cases) {
        std::vector<std::string> All{"zelvo-modbus"};
        All.insert(All.end(), Args.begin(), Args.end());
        std::ostringstream Out, Err;
        EXPECT_EQ(cli::Run(All, Out, Err), 2) << All.back();
        EXPECT_FALSE(Err.str().empty());
    }

    std::ostringstream Out, Err;
    EXPECT_EQ(cli::Run({"zelvo-modbus", "simulate", "--port", "/dev/zelvo-no-such-port"}, Out, Err), 2);
    EXPECT_THAT(Err.str(), HasSubstr("Could not open serial port"));
}

}  // namespace
}  // namespace zelvo::cli
