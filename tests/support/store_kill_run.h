#pragma once
// One run of the kill test: `device --poll --store FILE --json` against a
// simulated gas monitor, killed with SIGKILL at a moment given; what it
// reported stored before, and what the file holds after, as sqlite3 reads
// it. The ctest test makes a few runs, bench_store_kill a hundred.

#include "support/child_process.h"
#include "support/sqlite_shell.h"

#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace testsupport {

struct TKillRun {
    uint64_t Reported = 0;   // readings the tool said were stored
    uint64_t Printed = 0;    // good reads the tool printed: finished before the kill
    std::string Integrity;   // sqlite3's integrity_check
    uint64_t InFile = 0;     // readings in the file
    std::string Error;       // why the run did not go as planned
};

inline TKillRun KillStoringTool(const std::string& Program, const std::string& Port, const std::string& Store,
                                std::chrono::milliseconds KillAfter, uint32_t PollMs = 20)
{
    using TClock = std::chrono::steady_clock;
    TKillRun Run;
    TChildProcess Tool(Program,
                       {"device", "--port", Port, "--poll", std::to_string(PollMs), "--store", Store, "--json"});
    const auto KillAt = TClock::now() + KillAfter;
    while (TClock::now() < KillAt) {
        const auto Wait = std::chrono::duration_cast<std::chrono::milliseconds>(KillAt - TClock::now());
        const auto Line = Tool.ReadLine(std::max(Wait, std::chrono::milliseconds(1)));
        if (!Line)
            continue;
        const auto Object = nlohmann::json::parse(*Line, nullptr, false);
        if (Object.is_object() && Object.contains("stored"))
            Run.Reported = Object["stored"]["readings"].get<uint64_t>();
        else if (Object.is_object() && Object.contains("readCounter"))
            ++Run.Printed;
    }
    Tool.Signal(SIGKILL);
    Tool.Wait(std::chrono::seconds(10));
    // Killed before it made the file, or while it made the schema: nothing
    // was reported then.
    if (!std::filesystem::exists(Store)) {
        Run.Integrity = "ok";
        return Run;
    }
    const auto Integrity = RunSqlite(Store, "PRAGMA integrity_check;");
    const auto Tables = RunSqlite(Store, "SELECT count(*) FROM sqlite_schema WHERE name = 'reading';");
    if (Integrity.ExitCode != 0 || Tables.ExitCode != 0) {
        Run.Error = Integrity.Err + Tables.Err;
        return Run;
    }
    Run.Integrity = Integrity.Out.substr(0, Integrity.Out.find('\n'));
    if (Tables.Out != "1\n")
        return Run;
    const auto Count = RunSqlite(Store, "SELECT count(*) FROM reading;");
    if (Count.ExitCode != 0) {
        Run.Error = Count.Err;
        return Run;
    }
    Run.InFile = std::stoull(Count.Out);
    return Run;
}

}  // namespace testsupport
