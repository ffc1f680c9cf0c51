// zelvo-modbus device --csv and --snapshot as a user runs them: separate
// processes against `zelvo-modbus simulate`, the log read back with a CSV
// reader, the snapshot parsed back.

#include "run_tool.h"
#include "support/child_process.h"
#include "support/csv_reader.h"
#include "support/program_run.h"
#include "support/simulator_process.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zelvo::cli {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testsupport::BuiltProgram;
using testsupport::RunProgram;

// Path of the built tool, resolved once and started as a separate process by the tests below that
// use RunProgram or TChildProcess.
const std::string Program = BuiltProgram("src/cli/zelvo-modbus");

using TSimulator = testsupport::TSimulatorProcess;

// Reads four lines while the tool polls: the header, then three reads. SIGINT ends the run, and
// exit code 0 shows that an interrupt is the normal way to stop polling.
TEST(DeviceRecording, PollsIntoACsvOnStandardOutputThatReadsBack)
{
    TSimulator Simulator;
    // "-" sends the CSV log to standard output, so each ReadLine call returns exactly one log
    // record.
    testsupport::TChildProcess Device(Program, {"device", "--port", Simulator.Path(), "--poll", "50", "--csv", "-"});
    std::vector<std::vector<std::string>> Rows;
    for (int i = 0; i < 4; ++i) {
        const auto Line = Device.ReadLine(5s);
        ASSERT_TRUE(Line.has_value()) << Device.Err();
        // Each line is parsed as CSV on its own. Exactly one row means no record ran over a line
        // break.
        const TCsvRows Parsed = ReadCsv(*Line);
        ASSERT_EQ(Parsed.size(), 1u) << *Line;
        Rows.push_back(Parsed[0]);
    }
    Device.Signal(SIGINT);
    EXPECT_EQ(Device.Wait(5s), 0) << Device.Err();
    // Nothing but the log on standard output: the header, then one line per read.
    EXPECT_EQ(Rows[0][0], "Host time");
    // 51 columns are 3 leading ones (host time, device time, read counter) plus 8 sensors of 6
    // columns each: 3 + 8 × 6 = 51.
    ASSERT_EQ(Rows[0].size(), 51u);
    for (int i = 1; i < 4; ++i) {
        ASSERT_EQ(Rows[i].size(), 51u);
        // Row i is the simulator's i-th read, because the counter starts at 1 in the first data
        // row.
        EXPECT_EQ(Rows[i][2], std::to_string(i));  // the simulator's read counter
        // 3 + 6 × 5 is the first column of sensor 6. 3 + 2 is the third column of sensor 1. Both
        // follow the per-sensor layout that the earlier header below spells out.
        EXPECT_EQ(Rows[i][3 + 6 * 5], "Warmup");
        EXPECT_EQ(Rows[i][3 + 2], "Vol %");
    }
    // The reads' outcomes and the counters went to standard error.
    EXPECT_THAT(Device.Err(), HasSubstr("Counters: requests "));
}

// Two one-shot runs against one simulator append to the same file. The header is written once, so
// the file ends with 3 rows, and the counters 1 and 2 show the simulator's count carried over
// between runs.
TEST(DeviceRecording, ContinuesALogWithTheSameHeaderAndLeavesAnotherAlone)
{
    TSimulator Simulator;
    TTempDir Scratch;
    const std::string Log = Scratch.File("readings.csv");
    for (int i = 0; i < 2; ++i) {
        const auto Result = RunProgram(Program, {"device", "--port", Simulator.Path(), "--csv", Log});
        ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
        EXPECT_THAT(Result.Out, HasSubstr("Sensor"));  // the state still printed
    }
    const TCsvRows Rows = ReadCsv(ReadTextFile(Log));
    ASSERT_EQ(Rows.size(), 3u);
    EXPECT_EQ(Rows[1][2], "1");
    EXPECT_EQ(Rows[2][2], "2");

    // A log of an earlier version, whose temperature columns named no unit,
    // is continued under its own header.
    const std::string Earlier = Scratch.File("earlier.csv");
    // Also 3 + 8 × 6 columns, the same count as the current header, but the names differ.
    std::string EarlierHeader = "Host time,Device time,Read counter";
    for (int s = 1; s <= 8; ++s)
        for (const char* Column : {"status", "value", "unit", "gas", "temperature", "mV"})
            EarlierHeader += ",Sensor " + std::to_string(s) + " " + Column;
    // The line ends in CR LF, and the tool still takes this as a header it may continue.
    std::ofstream(Earlier) << EarlierHeader << "\r\n";
    const auto Continued = RunProgram(Program, {"device", "--port", Simulator.Path(), "--csv", Earlier});
    EXPECT_EQ(Continued.ExitCode, 0) << Continued.Err;
    const TCsvRows EarlierRows = ReadCsv(ReadTextFile(Earlier));
    ASSERT_EQ(EarlierRows.size(), 2u);
    // 3 + 6 × 7 + 4 is sensor 8's fifth column. The header kept its unit-less name, so nothing was
    // rewritten.
    EXPECT_EQ(EarlierRows[0][3 + 6 * 7 + 4], "Sensor 8 temperature");

    const std::string Other = Scratch.File("other.csv");
    std::ofstream(Other) << "Date,Reading\n2026-01-01,3\n";
    const auto Refused = RunProgram(Program, {"device", "--port", Simulator.Path(), "--csv", Other});
    // Exit code 2 and a byte-for-byte unchanged file show that a foreign CSV is refused, not
    // overwritten.
    EXPECT_EQ(Refused.ExitCode, 2);
    EXPECT_THAT(Refused.Err, HasSubstr("is a log with other columns; it is left as it is. Choose another file."));
    EXPECT_EQ(ReadTextFile(Other), "Date,Reading\n2026-01-01,3\n");
}

TEST(DeviceRecording, ARemovedLogIsReportedOnceAndPollingGoesOn)
{
    TSimulator Simulator;
    TTempDir Scratch;
    const std::string Log = Scratch.File("gone.csv");
    testsupport::TChildProcess Device(
        Program, {"device", "--port", Simulator.Path(), "--poll", "50", "--json", "--csv", Log});
    // Waiting for the first read makes sure the log exists before it is removed.
    ASSERT_TRUE(Device.ReadLine(5s).has_value()) << Device.Err();
    std::filesystem::remove(Log);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(Device.ReadLine(5s).has_value()) << Device.Err();
    Device.Signal(SIGINT);
    EXPECT_EQ(Device.Wait(5s), 0);
    const std::string Message = "Logging stopped: the log file " + Log + " was removed or replaced.";
    const std::string& Err = Device.Err();
    ASSERT_THAT(Err, HasSubstr(Message));
    // The first and last occurrence match, so the message appears exactly once despite four later
    // reads.
    EXPECT_EQ(Err.find(Message), Err.rfind(Message));
}

TEST(DeviceRecording, WritesAServiceSnapshotThatParsesBackWithEveryField)
{
    TSimulator Simulator;
    TTempDir Scratch;
    const std::string File = Scratch.File("visit.json");
    // Without --poll this is a single read, which fixes readCounter, requests and the traffic
    // count at one exchange.
    const auto Result = RunProgram(Program, {"device", "--port", Simulator.Path(), "--snapshot", File});
    ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
    const auto Snapshot = nlohmann::ordered_json::parse(ReadTextFile(File));
    for (const char* Field : {"snapshot", "format", "time", "program", "link", "generation", "reading", "registers",
                              "counters", "freshness", "traffic", "lastStatus", "lastError"})
        EXPECT_TRUE(Snapshot.contains(Field)) << Field;
    EXPECT_EQ(Snapshot["program"]["name"], "zelvo-modbus");
    EXPECT_FALSE(Snapshot["program"]["version"].get<std::string>().empty());
    EXPECT_EQ(Snapshot["link"]["port"], Simulator.Path());
    EXPECT_EQ(Snapshot["link"]["line"]["baudRate"], 9600);
    EXPECT_EQ(Snapshot["generation"], "Zelvo-Protokoll 1");
    EXPECT_EQ(Snapshot["reading"]["readCounter"], 1);
    EXPECT_EQ(Snapshot["registers"].size(), 100u);
    EXPECT_EQ(Snapshot["counters"]["requests"], 1);
    // One read, no polling: nothing says how the data set moves.
    EXPECT_EQ(Snapshot["freshness"]["state"], "not-polling");
    // The read's request and reply, from the session's traffic ring.
    ASSERT_EQ(Snapshot["traffic"].size(), 2u);
    // Traffic is ordered: the request sent comes first, then the reply received.
    EXPECT_EQ(Snapshot["traffic"][0]["direction"], "Tx");
    EXPECT_EQ(Snapshot["traffic"][1]["direction"], "Rx");
    EXPECT_EQ(Snapshot["traffic"][1]["function"], "03 Read Holding Registers");
    EXPECT_EQ(Snapshot["traffic"][1]["outcome"], "ok");

    // On standard output, the snapshot alone.
    const auto Printed = RunProgram(Program, {"device", "--port", Simulator.Path(), "--snapshot", "-"});
    ASSERT_EQ(Printed.ExitCode, 0) << Printed.Err;
    EXPECT_EQ(nlohmann::json::parse(Printed.Out)["reading"]["readCounter"], 2);
}

TEST(DeviceRecording, APortThatWillNotOpenStillLeavesASnapshotSayingSo)
{
    TTempDir Scratch;
    const std::string File = Scratch.File("visit.json");
    // The port names a file that does not exist in the scratch directory. The run fails with 2,
    // yet the snapshot is still written.
    const auto Result = RunProgram(Program, {"device", "--port", Scratch.File("ttyNone"), "--snapshot", File});
    EXPECT_EQ(Result.ExitCode, 2);
    const auto Snapshot = nlohmann::json::parse(ReadTextFile(File));
    // The link's text, then the port and the system's reason.
    EXPECT_EQ(Snapshot["lastError"], "Could not open serial port\n" + Scratch.File("ttyNone") + ": No such file or directory");
    EXPECT_TRUE(Snapshot["reading"].is_null());
    EXPECT_EQ(Snapshot["link"]["open"], false);
}

TEST(DeviceRecording, UsageErrors)
{
    // Rejected combinations: --register with a CSV log, and both outputs sent to standard output.
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{"device", "--port", "/dev/null", "--register", "5", "--csv", "x.csv"},
          std::vector<std::string>{"device", "--port", "/dev/null", "--csv", "-", "--snapshot", "-"}}) {
        const auto Result = clitest::RunTool(Args);
        // The last argument labels a failing case.
        EXPECT_EQ(Result.ExitCode, 2) << Args.back();
        EXPECT_FALSE(Result.Err.empty());
    }
}

}  // namespace
}  // namespace zelvo::cli
