// zelvo-modbus publish as a user runs it: the simulated gas monitor on a
// pseudo-terminal, a Mosquitto broker of the test's own, and a subscriber
// that checks what arrives.

#include "device/state_report.h"
#include "device/zelvo_modbus.h"
#include "subscriber.h"
#include "support/child_process.h"
#include "support/mosquitto_broker.h"
#include "support/program_run.h"
#include "support/simulator_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace zelvo::mqtt {
namespace {

using namespace std::chrono_literals;
using mqtttest::TReceived;
using mqtttest::TSubscriber;
using nlohmann::json;
using testsupport::BuiltProgram;
using testsupport::TChildProcess;
using testsupport::TMosquittoBroker;
using testsupport::TSimulatorProcess;

const std::string Program = BuiltProgram("src/cli/zelvo-modbus");

class PublishTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TMosquittoBroker::Available())
            GTEST_SKIP() << "mosquitto is not installed";
        Simulator = std::make_unique<TSimulatorProcess>();
        Port = Simulator->Path();
        // The line name is the port path without its first five characters, with each '/' turned
        // into '_'. For example, /dev/pts/3 gives the topic zelvo/pts_3.
        Topic = "zelvo/" + std::regex_replace(Port.substr(5), std::regex("/"), "_");
    }

    std::unique_ptr<TChildProcess> Publish(const TMosquittoBroker& Broker, std::vector<std::string> Extra)
    {
        // Every run gets the same port, broker and 200 timeout. Extra options are appended after
        // them.
        std::vector<std::string> Args{"publish", "--port", Port, "--broker", Broker.Url(), "--timeout", "200"};
        Args.insert(Args.end(), Extra.begin(), Extra.end());
        return std::make_unique<TChildProcess>(Program, Args);
    }

    static size_t Count(const TSubscriber& Subscriber, const std::string& Topic)
    {
        return Subscriber.On(Topic).size();
    }

    std::unique_ptr<TSimulatorProcess> Simulator;
    std::string Port;
    std::string Topic;  // zelvo/<line>
};

// The reading decoded by the device model from the registers it carries, as
// the viewer would show that image.
json DecodedFromItsRegisters(const json& Reading)
{
    // The state payload's registers are copied into a device model and decoded. The result is
    // rendered as the viewer's state JSON.
    TZelvoModbus Device(nullptr, [] { return std::vector<std::string>{}; });
    for (size_t n = 0; n < Device.oSensorData.size(); ++n)
        Device.oSensorData[n] = Reading["registers"][n].get<uint16_t>();
    Device.DecodeSensorData();
    // The dump and parse turn the report into a plain JSON value that can be compared field by
    // field.
    return json::parse(StateJson(Device).dump());
}

TEST_F(PublishTest, ReadingsAvailabilityLastWillAndDiscovery)
{
    TMosquittoBroker Broker;
    TSubscriber Subscriber(Broker.Port(), "#");
    auto Bridge = Publish(Broker, {"--poll", "100", "--homeassistant"});
    // Subscribing to "#" before the bridge starts catches every topic, retained or not.
    ASSERT_TRUE(Subscriber.WaitFor([&](const auto&) { return Count(Subscriber, Topic + "/3/state") >= 3; }, 10s))
        << Bridge->Err();

    for (const TReceived& Message : Subscriber.On(Topic + "/3/state")) {
        const json Reading = json::parse(Message.Payload);
        EXPECT_EQ(Reading["ok"], true);
        EXPECT_EQ(Reading["address"], 3);
        EXPECT_EQ(Reading["port"], Port);
        const json Decoded = DecodedFromItsRegisters(Reading);
        // Each state message must agree with what its own raw registers decode to.
        for (const char* Field : {"type", "lastDataRead", "readCounter", "flow", "relays", "sensors"})
            EXPECT_EQ(Reading[Field], Decoded[Field]) << Field;
    }
    const auto Online = Subscriber.On(Topic + "/availability");
    ASSERT_FALSE(Online.empty());
    EXPECT_EQ(Online.back().Payload, "online");
    EXPECT_EQ(Subscriber.On(Topic + "/3/availability").back().Payload, "online");
    // The simulated H2 sensor has a thermocouple break: no reading, not a 0.
    const json Newest = json::parse(Subscriber.On(Topic + "/3/state").back().Payload);
    EXPECT_EQ(Newest["sensors"][6]["status"], "Thermocouple break");
    EXPECT_TRUE(Newest["sensors"][6]["valueNumber"].is_null());

    // One config per fitted sensor, the CO2 sensor in ppm as carbon dioxide.
    const auto Config = Subscriber.On("homeassistant/sensor/zelvo_" + Topic.substr(6) + "_3/sensor1/config");
    ASSERT_EQ(Config.size(), 1u);
    const json Co2 = json::parse(Config[0].Payload);
    EXPECT_EQ(Co2["state_topic"], Topic + "/3/state");
    EXPECT_EQ(Co2["device_class"], "carbon_dioxide");
    EXPECT_EQ(Co2["unit_of_measurement"], "ppm");

    // A bridge killed outright: the broker publishes its last will.
    Bridge->Signal(SIGKILL);
    Bridge->Wait(5s);
    EXPECT_TRUE(Subscriber.WaitFor(
        [&](const auto&) {
            const auto All = Subscriber.On(Topic + "/availability");
            return !All.empty() && All.back().Payload == "offline";
        },
        10s));
    // A late subscriber still learns both, retained.
    TSubscriber Late(Broker.Port(), Topic + "/#");
    // A count of exactly one shows that each topic was retained, the newest replacing the earlier
    // ones.
    EXPECT_TRUE(Late.WaitFor([&](const auto&) { return Count(Late, Topic + "/availability") == 1 &&
                                                         Count(Late, Topic + "/3/state") == 1; },
                             5s));
}

TEST_F(PublishTest, ABrokerRestartLosesNothingWithinTheQueueAndCountsWhatIsDropped)
{
    TMosquittoBroker Broker;
    auto Subscriber = std::make_unique<TSubscriber>(Broker.Port(), Topic + "/3/state");
    // A queue of six readings makes the outage below overflow it.
    auto Bridge = Publish(Broker, {"--poll", "100", "--queue", "6"});
    ASSERT_TRUE(Subscriber->WaitFor([](const auto& M) { return M.size() >= 3; }, 10s)) << Bridge->Err();

    // Each read of the one device is counted: "requests" numbers the readings.
    std::vector<uint64_t> Numbers;
    const auto Take = [&](const TSubscriber& From) {
        for (const TReceived& M : From.Messages())
            Numbers.push_back(json::parse(M.Payload)["counters"]["requests"].get<uint64_t>());
    };
    Broker.Kill();
    // Takes the numbers received before the kill. The restarted broker replays nothing
    // non-retained to the new subscriber.
    Take(*Subscriber);
    Subscriber.reset();
    std::this_thread::sleep_for(1500ms);  // about 15 readings, 6 of them kept
    Broker.Start();
    Subscriber = std::make_unique<TSubscriber>(Broker.Port(), Topic + "/3/state");
    ASSERT_TRUE(Subscriber->WaitFor([](const auto& M) { return M.size() >= 10; }, 15s)) << Bridge->Err();
    Bridge->Signal(SIGTERM);
    EXPECT_EQ(Bridge->Wait(10s), 0) << Bridge->Err();
    Take(*Subscriber);

    // In order; a gap only where the full queue dropped the oldest. QoS 1
    // delivers at least once: the reading in flight when the broker died
    // may come twice.
    uint64_t Missing = 0;
    // Numbers must never go down. A repeat adds nothing, and each jump adds the skipped count. For
    // example, 12, 13, 20 counts 6 missing.
    for (size_t i = 1; i < Numbers.size(); ++i) {
        ASSERT_LE(Numbers[i - 1], Numbers[i]) << "out of order at " << i;
        if (Numbers[i] > Numbers[i - 1])
            Missing += Numbers[i] - Numbers[i - 1] - 1;
    }
    std::smatch Dropped;
    const std::string Err = Bridge->Err();
    ASSERT_TRUE(std::regex_search(Err, Dropped, std::regex(R"((\d+) dropped from the full queue)"))) << Err;
    EXPECT_GT(std::stoull(Dropped[1]), 0u);
    // The readings missing from the sequence must match exactly the count the bridge reports on
    // standard error.
    EXPECT_EQ(Missing, std::stoull(Dropped[1])) << Err;
}

TEST_F(PublishTest, TheBrokerPasswordComesFromAFileAndIsNeverShown)
{
    const std::string Secret = "s3cret-Pw!";
    TMosquittoBroker Broker("bridge", Secret);
    const TTempDir Folder;
    const std::string Dir = Folder.Path().string();
    // Each file ends in a newline. The right file must still connect, so the test expects the
    // newline not to count as part of the password.
    std::ofstream(Dir + "/right") << Secret << "\n";
    std::ofstream(Dir + "/wrong") << "not-" << Secret << "\n";

    auto Wrong = Publish(Broker, {"--username", "bridge", "--password-file", Dir + "/wrong"});
    // A refused login ends the run with exit code 2. Nothing written to standard error or standard
    // output may contain the secret.
    EXPECT_EQ(Wrong->Wait(10s), 2);
    EXPECT_NE(Wrong->Err().find("refused"), std::string::npos) << Wrong->Err();
    EXPECT_EQ(Wrong->Err().find(Secret), std::string::npos);
    EXPECT_EQ(Wrong->ReadLine(0ms).value_or("").find(Secret), std::string::npos);

    // The broker requires a login, so the subscriber needs the credentials too.
    TSubscriber Subscriber(Broker.Port(), Topic + "/#", "bridge", Secret);
    auto Right = Publish(Broker, {"--username", "bridge", "--password-file", Dir + "/right", "--poll", "200"});
    EXPECT_TRUE(Subscriber.WaitFor([&](const auto&) { return Count(Subscriber, Topic + "/3/state") >= 1; }, 10s))
        << Right->Err();
    // SIGINT must stop the bridge cleanly with exit code 0.
    Right->Signal(SIGINT);
    EXPECT_EQ(Right->Wait(10s), 0);
    EXPECT_EQ(Right->Err().find(Secret), std::string::npos);
}

TEST_F(PublishTest, BadBrokerSettingsEndItAtOnceWithAMessageNamingThem)
{
    // Every case must end with exit code 2 within 5 s, and its standard error must name the
    // setting. Port 1 is never reached, so the settings must fail before any connection.
    const struct {
        std::vector<std::string> Args;
        std::string Message;
    } Cases[] = {
        {{"--broker", "mqtts://127.0.0.1:1", "--ca-file", "/nonexistent/ca.pem"}, "--ca-file"},
        {{"--broker", "mqtt://127.0.0.1:1", "--topic-prefix", "//"}, "topic prefix"},
        {{"--broker", "http://127.0.0.1:1"}, "mqtt"},
        // What MQTT forbids in a topic, or a malformed address, is a usage
        // error naming the option.
        {{"--broker", "mqtt://a b:1883"}, "--broker"},
        {{"--broker", "mqtt://127.0.0.1:1", "--topic-prefix", "plant/#"}, "--topic-prefix"},
        {{"--broker", "mqtt://127.0.0.1:1", "--topic-prefix", "$SYS"}, "--topic-prefix"},
        {{"--broker", "mqtt://127.0.0.1:1", "--topic-prefix", "a\nb"}, "--topic-prefix"},
        {{"--broker", "mqtt://127.0.0.1:1", "--topic-prefix", "\xff"}, "--topic-prefix"},
        {{"--broker", "mqtt://127.0.0.1:1", "--homeassistant", "--discovery-prefix", "+"}, "--discovery-prefix"},
    };
    for (const auto& Case : Cases) {
        std::vector<std::string> Args{"publish", "--port", Port};
        Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
        const auto Result = testsupport::RunProgram(Program, Args, 5s);
        EXPECT_EQ(Result.ExitCode, 2) << Case.Message;
        EXPECT_NE(Result.Err.find(Case.Message), std::string::npos) << Result.Err;
    }
}

TEST_F(PublishTest, APasswordFileMustBeAShortRegularFile)
{
    TTempDir Dir;
    const std::string Fifo = Dir.File("fifo");
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    const std::string Large = Dir.File("large");
    { std::ofstream(Large) << std::string(100000, 'x'); }
    const struct {
        std::string File;
        std::string Message;
    } Cases[] = {{Fifo, "not a regular file"}, {"/dev/zero", "not a regular file"}, {Large, "larger than"},
                 {Dir.File("missing"), "Could not read"}};
    for (const auto& Case : Cases) {
        // A FIFO without a writer, or an endless device, must not hold up the start.
        const auto Result = testsupport::RunProgram(
            Program, {"publish", "--port", Port, "--broker", "mqtt://127.0.0.1:1", "--password-file", Case.File}, 5s);
        EXPECT_EQ(Result.ExitCode, 2) << Case.File;
        EXPECT_NE(Result.Err.find(Case.Message), std::string::npos) << Result.Err;
    }
}

TEST_F(PublishTest, ASilentDeviceShowsOfflineWhileTheOtherKeepsPublishing)
{
    TMosquittoBroker Broker;
    TSubscriber Subscriber(Broker.Port(), Topic + "/#");
    // A 100 ms timeout keeps the silent address from slowing the round. Address 3 must keep
    // publishing while address 4 has no state and goes offline.
    auto Bridge = Publish(Broker, {"--address", "3,4", "--poll", "100", "--timeout", "100"});
    ASSERT_TRUE(Subscriber.WaitFor(
        [&](const auto&) {
            const auto Off = Subscriber.On(Topic + "/4/availability");
            return !Off.empty() && Count(Subscriber, Topic + "/3/state") >= 5;
        },
        15s))
        << Bridge->Err();
    EXPECT_EQ(Subscriber.On(Topic + "/4/availability").back().Payload, "offline");
    EXPECT_EQ(Count(Subscriber, Topic + "/4/state"), 0u);
    EXPECT_EQ(Subscriber.On(Topic + "/3/availability").back().Payload, "online");

    Bridge->Signal(SIGTERM);
    EXPECT_EQ(Bridge->Wait(10s), 0);
    EXPECT_TRUE(Subscriber.WaitFor(
        [&](const auto&) { return Subscriber.On(Topic + "/3/availability").back().Payload == "offline"; }, 5s))
        << "a clean stop says offline for every device";
}

// A hung measuring unit behind a working interface: its readings are stale,
// and Home Assistant must not show them as current.
TEST_F(PublishTest, AStaleDeviceGoesOfflineWhileItStillAnswers)
{
    // This test replaces the fixture's simulator with one started with --freeze-after 0. The port
    // and topic are then derived again for it.
    Simulator = std::make_unique<TSimulatorProcess>(std::vector<std::string>{"--freeze-after", "0"});
    Port = Simulator->Path();
    Topic = "zelvo/" + std::regex_replace(Port.substr(5), std::regex("/"), "_");
    TMosquittoBroker Broker;
    TSubscriber Subscriber(Broker.Port(), Topic + "/#");
    // A stale limit of 1 s lets the frozen values go offline within the 10 s wait.
    auto Bridge = Publish(Broker, {"--poll", "100", "--stale-after", "1"});
    ASSERT_TRUE(Subscriber.WaitFor(
        [&](const auto&) {
            const auto Availability = Subscriber.On(Topic + "/3/availability");
            return !Availability.empty() && Availability.back().Payload == "offline";
        },
        10s))
        << Bridge->Err();
    const auto Availability = Subscriber.On(Topic + "/3/availability");
    EXPECT_EQ(Availability.front().Payload, "online") << "live at first";
    const json Stale = json::parse(Subscriber.On(Topic + "/3/state").back().Payload);
    // The last state is marked stale while ok stays true, so staleness is separate from failed
    // reads.
    EXPECT_EQ(Stale["fresh"], "stale");
    EXPECT_EQ(Stale["ok"], true) << "it answers all the while";
    Bridge->Signal(SIGTERM);
    EXPECT_EQ(Bridge->Wait(10s), 0);
}

// With a store, each journal event goes to the device's (or the line's)
// journal topic as `journal --json` prints it, not retained, and what is due
// to its maintenance topic; with Home Assistant a problem binary sensor per
// fitted sensor and an overdue one per sensor with an interval.
TEST_F(PublishTest, JournalEventsAndProblemSensorsWithAStore)
{
    TMosquittoBroker Broker;
    TSubscriber Subscriber(Broker.Port(), "#");
    TTempDir Dir;
    // Sensor 2 needs a bump test every 30 days and never had one.
    const auto Interval = testsupport::RunProgram(Program, {"journal", "interval", "--store", Dir.File("site.db"),
                                                            "--address", "3", "--sensor", "2", "--kind", "bump-test",
                                                            "--days", "30"});
    ASSERT_EQ(Interval.ExitCode, 0) << Interval.Err;
    auto Bridge = Publish(Broker, {"--poll", "100", "--homeassistant", "--store", Dir.File("site.db")});
    ASSERT_TRUE(Subscriber.WaitFor([&](const auto&) { return !Subscriber.On(Topic + "/3/journal").empty(); }, 10s))
        << Bridge->Err();
    // The first device journal event is the freshness change to live, sent unretained. The line's
    // own journal starts with "opened".
    const json Live = json::parse(Subscriber.On(Topic + "/3/journal").front().Payload);
    EXPECT_EQ(Live["kind"], "freshness");
    EXPECT_EQ(Live["state"], "live");
    EXPECT_EQ(Live["address"], 3);
    EXPECT_FALSE(Subscriber.On(Topic + "/3/journal").front().Retain);
    const auto Opened = Subscriber.On(Topic + "/journal");
    ASSERT_FALSE(Opened.empty());
    EXPECT_EQ(json::parse(Opened.front().Payload)["state"], "opened");
    // The simulated H2 sensor (sensor 7) has a thermocouple break.
    const std::string ProblemTopic =
        "homeassistant/binary_sensor/zelvo_" + Topic.substr(6) + "_3/sensor6_problem/config";
    ASSERT_TRUE(Subscriber.WaitFor([&](const auto&) { return !Subscriber.On(ProblemTopic).empty(); }, 10s));
    const auto Problem = Subscriber.On(ProblemTopic);
    ASSERT_EQ(Problem.size(), 1u);
    EXPECT_EQ(json::parse(Problem[0].Payload)["device_class"], "problem");
    // What is due, retained, and an overdue binary sensor for it.
    ASSERT_TRUE(Subscriber.WaitFor([&](const auto&) { return !Subscriber.On(Topic + "/3/maintenance").empty(); }, 10s));
    const auto Maintenance = Subscriber.On(Topic + "/3/maintenance");
    const json Due = json::parse(Maintenance.front().Payload);
    // The key uses the zero-based index sensor1, while its sensor field and the entity name use
    // the number 2 given on the command line.
    EXPECT_EQ(Due["sensor1_bump_test"]["state"], "overdue");
    EXPECT_EQ(Due["sensor1_bump_test"]["sensor"], 2);
    const std::string OverdueTopic =
        "homeassistant/binary_sensor/zelvo_" + Topic.substr(6) + "_3/sensor1_bump_test_overdue/config";
    ASSERT_TRUE(Subscriber.WaitFor([&](const auto&) { return !Subscriber.On(OverdueTopic).empty(); }, 10s));
    const json Overdue = json::parse(Subscriber.On(OverdueTopic).front().Payload);
    EXPECT_EQ(Overdue["name"], "Sensor 2 bump test overdue");
    EXPECT_EQ(Overdue["state_topic"], Topic + "/3/maintenance");
    // The overdue sensor reads the retained maintenance topic and is ON only while that check's
    // state is overdue.
    EXPECT_EQ(Overdue["value_template"], "{{ 'ON' if value_json.sensor1_bump_test.state == 'overdue' else 'OFF' }}");
    Bridge->Signal(SIGTERM);
    EXPECT_EQ(Bridge->Wait(15s), 0) << Bridge->Err();
}

}  // namespace
}  // namespace zelvo::mqtt
