// kill -9 of a storing tool at random moments: the file passes sqlite3's
// integrity check every time and holds every read the tool reported stored
// before the kill. A few runs here; bench_store_kill makes a hundred.

#include "support/program_run.h"
#include "support/simulator_process.h"
#include "support/store_kill_run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <random>

namespace zelvo::cli {
namespace {

using namespace std::chrono_literals;

TEST(StoreKill, AKilledToolLeavesAnIntactFileWithEveryReadItReportedStored)
{
    const std::string Program = testsupport::BuiltProgram("src/cli/zelvo-modbus");
    testsupport::TSimulatorProcess Simulator;
    TTempDir Dir;
    std::mt19937 Random(std::random_device{}());
    std::uniform_int_distribution<int> KillAfterMs(150, 1500);
    uint64_t Reported = 0;
    for (int Run = 0; Run < 12; ++Run) {
        const std::string Store = Dir.File("kill" + std::to_string(Run) + ".db");
        const auto After = std::chrono::milliseconds(KillAfterMs(Random));
        const auto Result = testsupport::KillStoringTool(Program, Simulator.Path(), Store, After);
        SCOPED_TRACE("run " + std::to_string(Run) + ", killed after " + std::to_string(After.count()) + " ms");
        ASSERT_TRUE(Result.Error.empty()) << Result.Error;
        EXPECT_EQ(Result.Integrity, "ok");
        EXPECT_GE(Result.InFile, Result.Reported);
        Reported += Result.Reported;
    }
    // The runs stored something to lose.
    EXPECT_GT(Reported, 0u);
}

}  // namespace
}  // namespace zelvo::cli
