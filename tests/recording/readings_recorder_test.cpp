// The readings recorder and the session's snapshot, sinks of a poll service
// on a live session with the simulated gas monitor over a pseudo-terminal: trend samples, gaps and
// stale marks, the log's lines read back, a failing log that leaves polling
// alone, and the snapshot's counters, freshness and texts.

#include "device/sensor_state.h"
#include "device/zelvo_modbus.h"
#include "modbus/event_loop.h"
#include "recording/reading_log_format.h"
#include "recording/readings_recorder.h"
#include "recording/session_snapshot.h"
#include "device/zelvo_reading.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"
#include "sim/simulated_gas_monitor.h"
#include "support/csv_reader.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using TSteady = std::chrono::steady_clock;

class RecorderOnLine : public ::testing::Test {
protected:
    RecorderOnLine()
    {
        Path = Monitor.StartOnPseudoTerminal();
        Session.Device().Start(mbpRTU, Path, TSimulatedGasMonitor::DefaultAddress);
        Session.Connection().SetReceiveTimeout(500);
        Session.Connection().SetMaxRetries(1);
        Service.SetInterval(20ms);
        Service.StartPolling();
    }

    // Polls until Reads more reads have finished.
    void PollReads(int Reads)
    {
        int Finished = 0;
        TListenerHandle Count = Service.Read.Add([&](const TPollRead&) { ++Finished; });
        const auto End = TSteady::now() + 5s;
        while (Finished < Reads && TSteady::now() < End) {
            Service.Tick(TSteady::now());
            rezidiz::RunUntil([&] { return Finished >= Reads; }, 5ms);
        }
        ASSERT_EQ(Finished, Reads);
    }

    // The trend's kinds as letters: R reading, F failed, S stale, X stopped.
    std::string Kinds() const
    {
        std::string Result;
        for (size_t i = 0; i < Recorder.Trend().Size(); ++i)
            Result += "RFSX"[Recorder.Trend().Kind(i)];
        return Result;
    }

    TSimulatedGasMonitor Monitor;
    std::string Path;
    // The host's wall clock, which a test may move on by hours (as after a
    // long pause in reading).
    std::chrono::hours Later{0};
    TZelvoSession Session{{TComPortProbe(), [this] {
                               THostTime Now = THostTime::Now();
                               Now.Wall += double(Later.count()) / 24;
                               return Now;
                           }}};
    TPollService Service{Session, {TSimulatedGasMonitor::DefaultAddress}};
    TReadingsRecorder Recorder{Service, 1000};
    TTempDir Dir;
};

TEST_F(RecorderOnLine, ReadingsGoIntoTrendAndLogFailuresLeaveGapsAndClosingEndsTheLine)
{
    const std::string Log = Dir.File("readings.csv");
    Recorder.StartLog(std::make_unique<TCsvLogWriter>(Log, ReadingLogHeader()));
    PollReads(3);
    Monitor.SetFault({sfSilent, 0, 1});
    PollReads(2);
    Monitor.SetFault({});
    PollReads(1);
    Session.Device().Close();

    EXPECT_EQ(Kinds(), "RRRFFRX");
    // The newest reading in the trend is what the device component decoded;
    // a sensor without a reading (the simulated thermocouple break) is a
    // gap in its line, not a 0.
    const TTrendStore& Trend = Recorder.Trend();
    const auto Measured = [&](int32_t s) { return SensorHasReading(Session.Device().oSensorMessFlag[size_t(s)]); };
    ASSERT_FALSE(Measured(6));
    for (int32_t s = 0; s < SensorCount; ++s) {
        if (Measured(s)) {
            EXPECT_EQ(Trend.Value(5, s), Session.Device().GetValue(s)) << s;
        } else {
            EXPECT_TRUE(std::isnan(Trend.Value(5, s))) << s;
        }
    }
    EXPECT_EQ(Trend.DeviceTime(5), Session.Device().dtLastDataRead);

    // One log line per good read, the last one that same reading.
    const TCsvRows Rows = ReadCsv(ReadTextFile(Log));
    ASSERT_EQ(Rows.size(), 1u + 4u);
    EXPECT_EQ(Rows.back()[2], std::to_string(Session.Device().iSensorReadCounter));
    for (int32_t s = 0; s < SensorCount; ++s) {
        const std::string& Value = Rows.back()[3 + 6 * size_t(s) + 1];
        if (Measured(s)) {
            EXPECT_EQ(std::strtof(Value.c_str(), nullptr), Session.Device().GetValue(s)) << s;
        } else {
            EXPECT_EQ(Value, "") << s;
        }
    }
}

TEST_F(RecorderOnLine, UnchangedDataIsMarkedStaleButStillLogged)
{
    const std::string Log = Dir.File("stale.csv");
    Recorder.StartLog(std::make_unique<TCsvLogWriter>(Log, ReadingLogHeader()));
    Monitor.Server().SetFreezeAfter(std::chrono::duration<double>(0));
    Service.SetStaleLimit(100ms);
    PollReads(2);
    rezidiz::RunUntil([] { return false; }, 150ms);
    PollReads(1);
    EXPECT_EQ(Kinds().back(), 'S');
    EXPECT_EQ(ReadCsv(ReadTextFile(Log)).size(), 1u + 3u);
}

TEST_F(RecorderOnLine, AReadMuchLaterDoesNotJoinTheLineAcrossThePause)
{
    PollReads(2);
    Later = std::chrono::hours(2);
    PollReads(1);
    EXPECT_EQ(Kinds(), "RRXR");
    EXPECT_EQ(Recorder.Trend().HostTimeMs(2), Recorder.Trend().HostTimeMs(1) + 1);
}

// A stored history goes in front of the recorder's own reads: what is not
// older than the first read is left out (the store has it from this
// recorder), and a pause between the history and the reads breaks the line.
TEST_F(RecorderOnLine, AStoredHistoryGoesInFrontOfTheReads)
{
    const struct {
        std::vector<int64_t> Before;  // ms before the first read
        std::string Kinds;
    } Cases[] = {
        {{3'600'000, 3'599'000}, "RRXRR"},  // an hour earlier
        {{2000, 1000}, "RRRR"},             // just before: one line
        {{1000, 0, -500}, "RRR"},           // from the first read on
        {{}, "RR"},
    };
    for (const auto& Case : Cases) {
        Recorder.ClearTrend();
        PollReads(2);
        const int64_t First = Recorder.Trend().HostTimeMs(0);
        std::vector<TTrendSample> History;
        for (const int64_t Before : Case.Before) {
            TTrendSample& Sample = History.emplace_back();
            Sample.HostTimeMs = First - Before;
            Sample.Values.fill(1.5f);
        }
        Recorder.AddHistory(History);
        EXPECT_EQ(Kinds(), Case.Kinds) << Case.Kinds;
        EXPECT_EQ(Recorder.Trend().HostTimeMs(Recorder.Trend().Size() - 2), First);
        if (!Case.Before.empty()) {
            EXPECT_EQ(Recorder.Trend().HostTimeMs(0), First - Case.Before.front());
        }
    }
}

TEST_F(RecorderOnLine, AFailingLogIsReportedOnceAndPollingGoesOn)
{
    const int Full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(Full, 0);
    std::vector<std::string> Reports;
    TListenerHandle Failed = Recorder.LogFailed.Add([&](const std::string& Message) { Reports.push_back(Message); });
    Recorder.StartLog(std::make_unique<TCsvLogWriter>(Full, "the full device", ReadingLogHeader()));
    PollReads(4);
    EXPECT_EQ(Reports, (std::vector<std::string>{
                           "Logging stopped: could not write to the full device: No space left on device"}));
    EXPECT_FALSE(Recorder.Logging());
    EXPECT_TRUE(Service.Polling());
    EXPECT_EQ(Recorder.Trend().Size(), 4u);
    close(Full);
}

TEST_F(RecorderOnLine, TheSessionSnapshotCarriesCountersFreshnessReadingAndTexts)
{
    TSessionSnapshot Snapshot(Service, "zelvo-modbus", "0.1");
    using TJson = nlohmann::ordered_json;
    EXPECT_TRUE(Snapshot.Snapshot()["reading"].is_null());  // nothing read yet
    PollReads(2);
    Monitor.SetFault({sfSilent, 0, 1});
    PollReads(1);
    Monitor.SetFault({});
    PollReads(1);

    const TJson Taken = Snapshot.Snapshot();
    EXPECT_EQ(Taken["counters"]["requests"], 4);
    EXPECT_EQ(Taken["counters"]["requestsByFunction"], (TJson{{"3", 4}}));
    EXPECT_EQ(Taken["counters"]["normal"], 3);
    EXPECT_EQ(Taken["counters"]["timeouts"], 1);
    EXPECT_EQ(Taken["freshness"]["state"], "live");
    EXPECT_EQ(Taken["freshness"]["link"], "ok");
    EXPECT_TRUE(Taken["freshness"]["dataAgeSeconds"].is_number());
    EXPECT_EQ(Taken["reading"]["sensors"].size(), 8u);
    EXPECT_EQ(Taken["reading"]["registers"], Taken["registers"]);
    EXPECT_EQ(Taken["lastError"], "Timed out (no reply)");
    EXPECT_EQ(Taken["lastStatus"].get<std::string>().rfind("Value ", 0), 0u);
    Snapshot.NoteError("Could not open serial port");
    EXPECT_EQ(Snapshot.Snapshot()["lastError"], "Could not open serial port");
}

}  // namespace
}  // namespace zelvo
