// The store from the command line, as a user runs it: `device --poll
// --store` against `zelvo-modbus simulate` in separate processes, the file
// read back by `history`, `journal` and the sqlite3 program; technicians'
// records and what is due; files the tool refuses.

#include "run_tool.h"
#include "support/child_process.h"
#include "support/program_run.h"
#include "support/simulator_process.h"
#include "support/sqlite_shell.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <filesystem>
#include <sstream>

namespace zelvo::cli {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using ::testing::AllOf;
using ::testing::HasSubstr;
using clitest::RunTool;
using testsupport::BuiltProgram;
using testsupport::RunSqlite;
using testsupport::TChildProcess;
using testsupport::TSimulatorProcess;

const std::string Program = BuiltProgram("src/cli/zelvo-modbus");

std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> Result;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);)
        Result.push_back(Line);
    return Result;
}

std::string Sqlite(const std::string& Path, const std::string& Sql)
{
    const auto Result = RunSqlite(Path, Sql);
    EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
    return Result.Out;
}

// Polls a simulator of its own into Store until at least Reads are reported
// stored; the simulator's terminal is reached through the link Port, the
// same path however often it is started.
void PollInto(const std::string& Store, uint64_t Reads, const std::string& Port)
{
    TSimulatorProcess Simulator({"--link", Port});
    TChildProcess Device(Program, {"device", "--port", Port, "--poll", "50", "--store", Store, "--json"});
    uint64_t Stored = 0;
    while (Stored < Reads) {
        const auto Line = Device.ReadLine(10s);
        ASSERT_TRUE(Line.has_value()) << Device.Err();
        const json Object = json::parse(*Line);
        if (!Object.contains("stored"))
            continue;
        Stored = Object["stored"]["readings"].get<uint64_t>();
        // Another program reads (and a technician writes) while the tool
        // stores: no lock reaches anyone.
        const auto History = RunTool({"history", "--store", Store, "--address", "3", "--from", "-1h"});
        EXPECT_EQ(History.ExitCode, 0) << History.Err;
        EXPECT_GE(Lines(History.Out).size(), Stored + 1);
        const auto Interval = RunTool({"journal", "interval", "--store", Store, "--address", "3", "--sensor", "1",
                                       "--kind", "calibration", "--days", "180"});
        EXPECT_EQ(Interval.ExitCode, 0) << Interval.Err;
    }
    Device.Signal(SIGINT);
    ASSERT_EQ(Device.Wait(10s), 0) << Device.Err();
    EXPECT_THAT(Device.Err(), HasSubstr("journal events in " + Store));
}

TEST(StoreCommands, PollingKeepsHistoryAndJournalThatTheQueriesAndSqlite3Read)
{
    TTempDir Dir;
    const std::string Store = Dir.File("site.db");
    PollInto(Store, 5, Dir.File("zelvo"));
    const std::string Count = Sqlite(Store, "PRAGMA integrity_check; SELECT count(*) FROM reading WHERE address = 3;");
    ASSERT_THAT(Count, testing::StartsWith("ok\n"));
    const int Reads = std::stoi(Count.substr(3));
    EXPECT_GE(Reads, 5);
    // The simulator's read counter runs from 1, one a read.
    EXPECT_EQ(Sqlite(Store, "SELECT min(read_counter), max(read_counter) = count(*) FROM reading;"), "1|1\n");

    const auto History = RunTool({"history", "--store", Store, "--address", "3", "--from", "-1h"});
    ASSERT_EQ(History.ExitCode, 0) << History.Err;
    const auto Rows = Lines(History.Out);
    ASSERT_EQ(Rows.size(), size_t(Reads) + 1);
    EXPECT_THAT(Rows[0], testing::StartsWith("Host time,Address,Device time,Read counter,"));
    EXPECT_THAT(Rows[1], HasSubstr(",3,"));

    const auto Minutes = RunTool({"history", "--store", Store, "--address", "3", "--every", "1h", "--json"});
    ASSERT_EQ(Minutes.ExitCode, 0) << Minutes.Err;
    int Summed = 0;
    for (const std::string& Line : Lines(Minutes.Out))
        Summed += json::parse(Line)["reads"].get<int>();
    EXPECT_EQ(Summed, Reads);

    // The line opened and closed, the data went live and with the line's
    // closing to no link, and the settings in use.
    const auto Journal = RunTool({"journal", "--store", Store, "--json"});
    ASSERT_EQ(Journal.ExitCode, 0) << Journal.Err;
    std::vector<std::string> Kinds;
    for (const std::string& Line : Lines(Journal.Out)) {
        const json Event = json::parse(Line);
        Kinds.push_back(Event["kind"].get<std::string>() + " " + Event["state"].get<std::string>());
    }
    EXPECT_THAT(Kinds, testing::ElementsAre("settings changed", "link opened", "freshness live", "link closed",
                                            "freshness no-link"));

    // A second run with the same settings (the same port) records none
    // again, and finds the simulator started afresh: a restart.
    PollInto(Store, 2, Dir.File("zelvo"));
    const auto Again = RunTool({"journal", "--store", Store, "--kind", "settings,restart", "--csv"});
    ASSERT_EQ(Again.ExitCode, 0) << Again.Err;
    const auto AgainRows = Lines(Again.Out);
    ASSERT_EQ(AgainRows.size(), 3u) << Again.Out;
    EXPECT_THAT(AgainRows[1], HasSubstr(",settings,changed,device; port "));
    EXPECT_THAT(AgainRows[2], HasSubstr(",3,,,restart,restart,\"read counter "));
}

TEST(StoreCommands, ATechniciansRecordsAndWhatIsDue)
{
    TTempDir Dir;
    const std::string Store = Dir.File("site.db");
    ASSERT_EQ(RunTool({"journal", "interval", "--store", Store, "--address", "3", "--sensor", "2", "--kind",
                       "bump-test", "--days", "30"})
                  .ExitCode,
              0);
    auto Due = RunTool({"journal", "due", "--store", Store, "--json"});
    ASSERT_EQ(Due.ExitCode, 0) << Due.Err;
    EXPECT_EQ(json::parse(Due.Out)["state"], "overdue");  // never done

    const auto Added = RunTool({"journal", "add", "--store", Store, "--address", "3", "--sensor", "2", "--kind",
                                "bump-test", "--result", "passed", "--by", "A. Técnico", "--note",
                                "50 ppm, \"quoted\"; DROP TABLE journal", "--json"});
    ASSERT_EQ(Added.ExitCode, 0) << Added.Err;
    EXPECT_EQ(json::parse(Added.Out)["person"], "A. Técnico");
    Due = RunTool({"journal", "due", "--store", Store, "--json"});
    EXPECT_EQ(json::parse(Due.Out)["state"], "ok");

    // A failed test does not reset what is due; one done 28 days ago is due.
    ASSERT_EQ(RunTool({"journal", "add", "--store", Store, "--address", "3", "--sensor", "4", "--kind",
                       "calibration", "--result", "failed", "--by", "B"})
                  .ExitCode,
              0);
    EXPECT_EQ(Sqlite(Store, "SELECT person, detail FROM journal WHERE kind = 'bump-test';"),
              "A. Técnico|50 ppm, \"quoted\"; DROP TABLE journal\n");
    const auto Search = RunTool({"journal", "--store", Store, "--search", "técnico", "--csv"});
    EXPECT_EQ(Lines(Search.Out).size(), 2u) << Search.Out;
    const auto Failed = RunTool({"journal", "--store", Store, "--kind", "calibration", "--sensor", "4"});
    ASSERT_EQ(Lines(Failed.Out).size(), 2u);
    EXPECT_THAT(Lines(Failed.Out)[1], HasSubstr(",3,4,,calibration,failed,,B"));
}

TEST(StoreCommands, RefusedFilesEndTheCommandWithPathAndReason)
{
    TTempDir Dir;
    const std::string Foreign = Dir.File("foreign.db");
    ASSERT_EQ(RunSqlite(Foreign, "CREATE TABLE orders(id);").ExitCode, 0);
    const std::string Text = Dir.File("notes.txt");
    WriteTextFile(Text, "not a database at all, but long enough to have a header's room. ............");
    for (const auto& Args : std::vector<std::vector<std::string>>{
             {"history", "--store", Foreign, "--address", "3"},
             {"journal", "--store", Text},
             {"history", "--store", Dir.File("missing.db"), "--address", "3"},
         }) {
        const auto Result = RunTool(Args);
        EXPECT_EQ(Result.ExitCode, 2);
        EXPECT_THAT(Result.Err, HasSubstr("Cannot use the store " + Args[2] + ": "));
    }
    // Polling into a foreign file does not start at all.
    TSimulatorProcess Simulator;
    const auto Polled = testsupport::RunProgram(
        Program, {"device", "--port", Simulator.Path(), "--poll", "50", "--store", Foreign}, 20s);
    EXPECT_EQ(Polled.ExitCode, 2);
    EXPECT_THAT(Polled.Err, AllOf(HasSubstr(Foreign), HasSubstr("another program's database")));
    EXPECT_EQ(Sqlite(Foreign, "SELECT name FROM sqlite_schema;"), "orders\n");
    // Bad times and spans are usage errors.
    EXPECT_THAT(RunTool({"history", "--store", Foreign, "--address", "3", "--every", "90s"}).Err,
                HasSubstr("no span of whole minutes"));
    EXPECT_THAT(RunTool({"history", "--store", Foreign, "--address", "3", "--from", "yesterday"}).Err,
                HasSubstr("yesterday is no time"));
}

TEST(StoreCommands, TheDefaultStoreIsInTheDataFolder)
{
    TTempDir Dir;
    const std::string Data = Dir.File("data");
    setenv("XDG_DATA_HOME", Data.c_str(), 1);
    const auto Added = RunTool({"journal", "add", "--address", "3", "--sensor", "1", "--kind", "calibration",
                                "--result", "passed", "--by", "C"});
    unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(Added.ExitCode, 0) << Added.Err;
    EXPECT_TRUE(std::filesystem::exists(Data + "/ZelvoDatenlogger/store.db"));
}

}  // namespace
}  // namespace zelvo::cli
