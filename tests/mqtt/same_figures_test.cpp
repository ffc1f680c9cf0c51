// One judge and one set of counters per address: `device --poll`, `publish`
// and the service snapshot report the same freshness and counters for the
// same run — once as users run the commands, once in-process where the three
// builders see the very same reads.

#include "device/zelvo_modbus.h"
#include "modbus/event_loop.h"
#include "mqtt/reading_payload.h"
#include "recording/poll_report.h"
#include "recording/session_snapshot.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"
#include "sim/simulated_gas_monitor.h"
#include "subscriber.h"
#include "support/child_process.h"
#include "support/mosquitto_broker.h"
#include "support/program_run.h"
#include "support/simulator_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace zelvo::mqtt {
namespace {

using namespace std::chrono_literals;
using mqtttest::TSubscriber;
using nlohmann::json;
using testsupport::BuiltProgram;
using testsupport::TChildProcess;
using testsupport::TMosquittoBroker;
using testsupport::TSimulatorProcess;

// The zelvo-modbus command-line program that the first two tests run as a child process.
const std::string Program = BuiltProgram("src/cli/zelvo-modbus");
// The seven counters that must match between a poll line or payload and a snapshot section; other
// fields are compared one by one in the tests.
const char* const CounterNames[] = {"requests", "normal", "timeouts", "damaged", "exceptions", "unmatched", "writes"};

// The counters of a poll line or payload against a snapshot's.
void ExpectSameCounters(const json& Line, const json& Snapshot, const std::string& What)
{
    // Uses EXPECT rather than ASSERT, so every mismatching counter is reported with its name and
    // with the pair of outputs being compared.
    for (const char* Name : CounterNames)
        EXPECT_EQ(Line[Name], Snapshot[Name]) << What << ": " << Name;
}

// The device section of Address in a snapshot of several.
json SectionOf(const json& Snapshot, int Address)
{
    // Returns the first section whose address matches, so a duplicated address would hide its
    // second section.
    for (const json& Device : Snapshot["devices"])
        if (Device["address"] == Address)
            return Device;
    // Records a non-fatal failure and returns an empty object, so the test goes on and reports its
    // other checks.
    ADD_FAILURE() << "no section for address " << Address;
    return json::object();
}

// Each test gets its own simulator process and its own temporary folder, so snapshots, logs and
// counters never carry over between tests.
class SameFigures : public ::testing::Test {
protected:
    void SetUp() override
    {
        Simulator = std::make_unique<TSimulatorProcess>();
        // The simulator's path is what the tests pass as `--port`, and it is also the source of
        // the MQTT topic's line level.
        Port = Simulator->Path();
    }

    std::unique_ptr<TSimulatorProcess> Simulator;
    std::string Port;
    TTempDir Dir;
};

TEST_F(SameFigures, DevicePollLinesAndItsSnapshotAgreePerAddress)
{
    const std::string Snapshot = Dir.File("snapshot.json");
    const std::string Log = Dir.File("readings.csv");
    // Polls two addresses on one line; the test expects address 3 to answer and address 9 not to,
    // so both the live and the failing paths show up in one run.
    TChildProcess Device(Program, {"device", "--port", Port, "--address", "3,9", "--poll", "100", "--timeout",
                                   "100", "--json", "--snapshot", Snapshot, "--csv", Log});
    std::map<int, json> Last;
    int Good = 0;
    // Twelve lines cover several rounds over both addresses; `Last` keeps only the newest line per
    // address, since those are what the snapshot must match.
    for (int i = 0; i < 12; ++i) {
        const auto Line = Device.ReadLine(5s);
        ASSERT_TRUE(Line) << Device.Err();
        const json Read = json::parse(*Line);
        Last[Read["address"].get<int>()] = Read;
        // The boolean adds as 0 or 1, so `Good` counts the reads that succeeded.
        Good += Read["ok"].get<bool>();
    }
    // After SIGINT the program still prints lines until it exits: pending reads, then a total line
    // without an address; reading stops when ReadLine gives nothing within 5 seconds.
    Device.Signal(SIGINT);
    std::string Total;
    while (const auto Line = Device.ReadLine(5s)) {
        const json Read = json::parse(*Line);
        if (Read.contains("address")) {
            Last[Read["address"].get<int>()] = Read;
            Good += Read["ok"].get<bool>();
        } else {
            Total = *Line;
        }
    }
    Device.Wait(5s);

    // Read only after the program has exited, so the snapshot holds the same final counters as the
    // last lines printed.
    const json Taken = json::parse(ReadTextFile(Snapshot));
    ASSERT_EQ(Taken["devices"].size(), 2u);
    for (const int Address : {3, 9}) {
        SCOPED_TRACE(Address);
        const json Section = SectionOf(Taken, Address);
        ExpectSameCounters(Last[Address]["counters"], Section["counters"], "device --poll and the snapshot");
        EXPECT_EQ(Last[Address]["link"], Section["freshness"]["link"]);
    }
    EXPECT_EQ(Last[3]["fresh"], "live");
    EXPECT_EQ(SectionOf(Taken, 3)["freshness"]["state"], "live");
    EXPECT_EQ(SectionOf(Taken, 9)["freshness"]["state"], "no-link");
    // The snapshot's top-level counters are those of the first address given (3), not the sum.
    EXPECT_EQ(Taken["counters"], SectionOf(Taken, 3)["counters"]) << "the first address at the top";
    // The total printed last is the sum of both.
    const json Sum = json::parse(Total)["counters"];
    // Only `requests` is checked against the sum; for example, 7 requests at address 3 and 7 at
    // address 9 must give 14.
    EXPECT_EQ(Sum["requests"].get<int>(), SectionOf(Taken, 3)["counters"]["requests"].get<int>() +
                                              SectionOf(Taken, 9)["counters"]["requests"].get<int>());
    // The log has a line per good read, with its address.
    const std::string Text = ReadTextFile(Log);
    // `rfind` at position 0 succeeds only if the text starts with the header.
    EXPECT_EQ(Text.rfind("Host time,Address,Device time,", 0), 0u);
    // One header line plus one line per good read; for example, 14 lines with 7 good reads give 8
    // newlines.
    EXPECT_EQ(std::count(Text.begin(), Text.end(), '\n'), 1 + Good);
}

TEST_F(SameFigures, PublishedReadingsAndTheBridgesSnapshotAgree)
{
    if (!TMosquittoBroker::Available())
        GTEST_SKIP() << "mosquitto is not installed";
    TMosquittoBroker Broker;
    // Drops the first five characters of the port path and turns the remaining slashes into
    // underscores, so a port of /dev/pts/3 gives the topic zelvo/pts_3.
    const std::string Topic = "zelvo/" + std::regex_replace(Port.substr(5), std::regex("/"), "_");
    // The subscriber exists before the bridge starts, so it receives every message from the first
    // state onward.
    TSubscriber Subscriber(Broker.Port(), Topic + "/#");
    const std::string Snapshot = Dir.File("bridge.json");
    TChildProcess Bridge(Program, {"publish", "--port", Port, "--broker", Broker.Url(), "--address", "3,9",
                                   "--poll", "100", "--timeout", "100", "--snapshot", Snapshot});
    // Waits for at least five states from address 3 and any availability message from address 9
    // before stopping the bridge.
    ASSERT_TRUE(Subscriber.WaitFor(
        [&](const auto&) {
            return Subscriber.On(Topic + "/3/state").size() >= 5 && !Subscriber.On(Topic + "/9/availability").empty();
        },
        15s))
        << Bridge.Err();
    // SIGTERM must end the bridge with exit status 0.
    Bridge.Signal(SIGTERM);
    ASSERT_EQ(Bridge.Wait(10s), 0) << Bridge.Err();
    // The last availability of address 3 must turn to offline once the bridge has stopped.
    ASSERT_TRUE(Subscriber.WaitFor(
        [&](const auto&) { return Subscriber.On(Topic + "/3/availability").back().Payload == "offline"; }, 5s));

    const json Taken = json::parse(ReadTextFile(Snapshot));
    const json Published = json::parse(Subscriber.On(Topic + "/3/state").back().Payload);
    const json Section = SectionOf(Taken, 3);
    ExpectSameCounters(Published["counters"], Section["counters"], "publish and the snapshot");
    EXPECT_EQ(Published["link"], Section["freshness"]["link"]);
    EXPECT_EQ(Published["fresh"], "live");
    // The snapshot's reading and the last published state must be the same read, as their
    // readCounter values show.
    EXPECT_EQ(Section["reading"]["readCounter"], Published["readCounter"]) << "the last reading of that address";
    EXPECT_EQ(SectionOf(Taken, 9)["freshness"]["link"], "lost");
    EXPECT_EQ(Subscriber.On(Topic + "/9/availability").back().Payload, "offline");
}

// In-process, every read: the poll line, the MQTT payload and a snapshot
// taken right then give the same counters and link state of its address.
TEST(SameFiguresInProcess, EveryConsumerOfAReadSeesTheSameFigures)
{
    // The simulator runs in this process on a pseudo terminal, so the poll service, payload
    // builder and snapshot all see the very same reads.
    TSimulatedGasMonitor Monitor;
    const std::string Path = Monitor.StartOnPseudoTerminal();
    TZelvoSession Session({TComPortProbe(), {}});
    // Address 9 has nothing answering on it, so failed reads are checked alongside good ones.
    TPollService Service(Session, {TSimulatedGasMonitor::DefaultAddress, 9});
    int Checked = 0;
    // Added before the snapshot, so that nothing can rely on the order.
    TListenerHandle Check;
    TSessionSnapshot Snapshot(Service, "zelvo-modbus", "test");
    // Runs on every read; the snapshot is built inside the listener, so it reflects the state at
    // that read.
    Check = Service.Read.Add([&](const TPollRead& Read) {
        // Dumping and reparsing gives plain JSON on both sides, so values compare by content
        // whatever builder made them.
        const json Line = json::parse(PollReadJson(Read).dump());
        const json Taken = json::parse(Snapshot.Snapshot().dump());
        const json Section = SectionOf(Taken, Read.Address);
        ExpectSameCounters(Line["counters"], Section["counters"], "poll line and snapshot");
        EXPECT_EQ(Line["link"], Section["freshness"]["link"]);
        // Only a read that carries a reading yields an MQTT payload to compare.
        if (Read.Reading) {
            const json Payload = json::parse(ReadingPayload(Read));
            EXPECT_EQ(Payload["counters"], Line["counters"]);
            EXPECT_EQ(Payload["fresh"], Line["fresh"]);
            EXPECT_EQ(Section["reading"]["readCounter"], Payload["readCounter"]);
        }
        ++Checked;
    });
    Service.SetInterval(20ms);
    // The opener starts RTU on the port the service hands it and sets a 100 receive timeout before
    // polling begins.
    Service.SetOpener([&](const std::string& Port) {
        Session.Device().Start(mbpRTU, Port, TSimulatedGasMonitor::DefaultAddress);
        Session.Connection().SetReceiveTimeout(100);
    });
    Service.SetPort(Path);
    Service.OpenLine();
    Service.StartPolling();
    // A bad-CRC fault in the simulator makes some reads of the answering address fail too, so the
    // figures compared include damaged replies.
    Monitor.SetFault({sfBadCrc, 0, 3});
    const auto End = std::chrono::steady_clock::now() + 5s;
    // Ticks the service and lets the event loop run until 12 reads are checked or 5 seconds pass.
    while (Checked < 12 && std::chrono::steady_clock::now() < End) {
        Service.Tick(std::chrono::steady_clock::now());
        // The predicate is always false, so each call runs the event loop for the full 5 ms.
        rezidiz::RunUntil([] { return false; }, 5ms);
    }
    EXPECT_GE(Checked, 12);
}

}  // namespace
}  // namespace zelvo::mqtt
