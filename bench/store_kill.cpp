// The kill test at full length: `device --poll 20 --store FILE --json`
// against the simulated gas monitor, killed with SIGKILL at a random moment
// (0.15 to 1.5 s after its start), COUNT times (default 100). Each file must
// pass sqlite3's integrity check and hold every read the tool reported
// stored before the kill. Prints one line a run and a summary; exit 1 when
// any run failed.
//
//   build/bench/bench_store_kill [COUNT]

#include "support/program_run.h"
#include "support/simulator_process.h"
#include "support/store_kill_run.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <random>

int main(int argc, char** argv)
{
    const int Count = argc > 1 ? std::atoi(argv[1]) : 100;
    const std::string Program = testsupport::BuiltProgram("src/cli/zelvo-modbus");
    testsupport::TSimulatorProcess Simulator;
    zelvo::TTempDir Dir;
    std::mt19937 Random(std::random_device{}());
    std::uniform_int_distribution<int> KillAfterMs(150, 1500);
    int Failed = 0;
    uint64_t Reported = 0, InFiles = 0, Printed = 0;
    int64_t MostLost = 0;  // finished reads not in the file: in flight at the kill
    for (int Run = 0; Run < Count; ++Run) {
        const std::string Store = Dir.File("kill" + std::to_string(Run) + ".db");
        const int After = KillAfterMs(Random);
        const auto Result =
            testsupport::KillStoringTool(Program, Simulator.Path(), Store, std::chrono::milliseconds(After));
        const bool Ok = Result.Error.empty() && Result.Integrity == "ok" && Result.InFile >= Result.Reported;
        Failed += Ok ? 0 : 1;
        Reported += Result.Reported;
        InFiles += Result.InFile;
        Printed += Result.Printed;
        MostLost = std::max(MostLost, int64_t(Result.Printed) - int64_t(Result.InFile));
        std::printf("run %3d  killed after %4d ms  printed %4llu  reported %4llu  in file %4llu  integrity %s%s%s\n",
                    Run, After, static_cast<unsigned long long>(Result.Printed),
                    static_cast<unsigned long long>(Result.Reported),
                    static_cast<unsigned long long>(Result.InFile), Result.Integrity.c_str(),
                    Result.Error.empty() ? "" : "  error: ", Result.Error.c_str());
        std::filesystem::remove(Store);
        std::filesystem::remove(Store + "-wal");
        std::filesystem::remove(Store + "-shm");
    }
    std::printf("%d runs, %d failed; reads printed %llu, reported stored %llu, in the files %llu; "
                "most reads of a run finished but not stored at the kill: %lld\n",
                Count, Failed, static_cast<unsigned long long>(Printed), static_cast<unsigned long long>(Reported),
                static_cast<unsigned long long>(InFiles), static_cast<long long>(MostLost));
    return Failed == 0 ? 0 : 1;
}
