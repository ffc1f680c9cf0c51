// Stopping a client command with SIGINT or SIGTERM while it waits for a
// reply: the tool closes its link, which takes back the exclusive-use flag
// of the line, and exits as a shell reports the signal (128 + its number).
// The test keeps the line open itself, as another program would, so a flag
// left behind stays visible.

#include "support/child_process.h"
#include "support/program_run.h"
#include "support/pty_pair.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ioctl.h>

#include <string>
#include <vector>

namespace zelvo::cli {
namespace {

using namespace std::chrono_literals;

const std::string Program = testsupport::BuiltProgram("src/cli/zelvo-modbus");

bool ExclusiveUseSet(int Fd)
{
    int Exclusive = 0;
    return ::ioctl(Fd, TIOCGEXCL, &Exclusive) == 0 && Exclusive != 0;
}

TEST(StopSignals, AClientCommandClosesItsLinkAndReportsTheSignal)
{
    struct Case {
        std::vector<std::string> Args;
        int Signal;
    };
    const std::vector<Case> Cases = {
        {{"read-holding", "0", "1", "--timeout", "20000"}, SIGINT},
        {{"write-coil", "3", "1", "--mode", "ascii", "--timeout", "20000"}, SIGTERM},
        {{"custom", "65", "--timeout", "20000", "--retries", "3", "--repeat", "5"}, SIGTERM},
        {{"device", "--timeout", "20000"}, SIGINT},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Args.front() + " " + std::to_string(C.Signal));
        testsupport::TPtyPair Line;
        std::vector<std::string> Args = C.Args;
        Args.insert(Args.begin() + 1, {"--port", Line.SlavePath()});
        testsupport::TChildProcess Tool(Program, Args);
        // The request on the line shows that the link is open and waiting.
        ASSERT_FALSE(Line.Read(1, 5s).empty()) << Tool.Err();
        EXPECT_TRUE(ExclusiveUseSet(Line.Slave()));
        Tool.Signal(C.Signal);
        EXPECT_EQ(Tool.Wait(3s), 128 + C.Signal) << Tool.Err();
        EXPECT_FALSE(ExclusiveUseSet(Line.Slave())) << "the link was left open";
    }
}

}  // namespace
}  // namespace zelvo::cli
