// Home Assistant's entities as the bridge leaves them on the broker: one
// retained config per entity, each expiring, and the entities of an address
// no longer polled (or no longer announced) removed by an empty retained
// config when the bridge starts; another line's stay untouched. The state,
// availability and maintenance an earlier run left retained for an address
// no longer polled go too, with or without discovery.

#include "mqtt/broker_address.h"
#include "mqtt/mqtt_link.h"
#include "subscriber.h"
#include "support/child_process.h"
#include "support/mosquitto_broker.h"
#include "support/program_run.h"
#include "support/simulator_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <regex>
#include <set>
#include <thread>

namespace zelvo::mqtt {
namespace {

using namespace std::chrono_literals;
using mqtttest::TReceived;
using mqtttest::TSubscriber;
using testsupport::TMosquittoBroker;

// Leaves retained messages on the broker, as an earlier run would have.
void LeaveRetained(uint16_t Port, const std::vector<std::string>& Topics)
{
    TMqttSettings Settings;
    Settings.Broker = ParseBrokerAddress("mqtt://127.0.0.1:" + std::to_string(Port));
    Settings.ClientId = "earlier-run";
    TMqttLink Link(Settings, [] {});
    Link.Start();
    const auto Deadline = std::chrono::steady_clock::now() + 10s;
    while (!Link.Connected() && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(Link.Connected());
    std::set<int> Waiting;
    for (const std::string& Topic : Topics)
        Waiting.insert(Link.Publish(Topic, R"({"name":"old"})", true).value_or(-1));
    while (!Waiting.empty() && std::chrono::steady_clock::now() < Deadline) {
        for (const int Id : Link.TakeAcknowledged())
            Waiting.erase(Id);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(Waiting.empty());
    Link.Stop();
}

TEST(DiscoveryCleanup, EntitiesNoLongerPolledAreRemovedAndOthersStay)
{
    if (!TMosquittoBroker::Available())
        GTEST_SKIP() << "mosquitto is not installed";
    testsupport::TSimulatorProcess Simulator;
    const std::string Line = std::regex_replace(Simulator.Path().substr(5), std::regex("/"), "_");
    TMosquittoBroker Broker;
    const std::string Dropped = "homeassistant/sensor/zelvo_" + Line + "_5/sensor0/config";
    const std::string DroppedRelay = "homeassistant/binary_sensor/zelvo_" + Line + "_5/relay0/config";
    const std::string Obsolete = "homeassistant/sensor/zelvo_" + Line + "_3/sensor0_old/config";
    const std::string OtherLine = "homeassistant/sensor/zelvo_ttyUSB9_5/sensor0/config";
    LeaveRetained(Broker.Port(), {Dropped, DroppedRelay, Obsolete, OtherLine});

    TSubscriber Subscriber(Broker.Port(), "homeassistant/#");
    testsupport::TChildProcess Bridge(testsupport::BuiltProgram("src/cli/zelvo-modbus"),
                                      {"publish", "--port", Simulator.Path(), "--broker", Broker.Url(), "--timeout",
                                       "200", "--address", "3", "--poll", "100", "--homeassistant"});
    const auto Emptied = [&](const std::string& Topic) {
        const auto All = Subscriber.On(Topic);
        return !All.empty() && All.back().Payload.empty();
    };
    ASSERT_TRUE(Subscriber.WaitFor(
        [&](const auto&) { return Emptied(Dropped) && Emptied(DroppedRelay) && Emptied(Obsolete); }, 15s))
        << Bridge.Err();
    Bridge.Signal(SIGTERM);
    EXPECT_EQ(Bridge.Wait(10s), 0) << Bridge.Err();

    // What stays retained: the polled device's entities, once each, and the
    // other line's config.
    TSubscriber Late(Broker.Port(), "homeassistant/#");
    const size_t Expected = 8 + 8 + 9 + 1;  // sensors, their problem sensors, relays 0-8, the other line
    EXPECT_TRUE(Late.WaitFor([&](const auto& All) { return All.size() >= Expected; }, 5s));
    std::this_thread::sleep_for(300ms);  // nothing more comes
    std::set<std::string> Topics, UniqueIds;
    for (const TReceived& Message : Late.Messages()) {
        EXPECT_TRUE(Message.Retain);
        EXPECT_TRUE(Topics.insert(Message.Topic).second) << Message.Topic;
        if (Message.Topic == OtherLine)
            continue;
        EXPECT_NE(Message.Topic.find("/zelvo_" + Line + "_3/"), std::string::npos) << Message.Topic;
        const auto Config = nlohmann::json::parse(Message.Payload);
        EXPECT_TRUE(UniqueIds.insert(Config["unique_id"].get<std::string>()).second);
        // The stale limit (10 s) and one round (100 ms, a whole second).
        EXPECT_EQ(Config["expire_after"], 11) << Message.Topic;
    }
    EXPECT_EQ(Topics.size(), Expected);
    EXPECT_TRUE(Topics.contains(OtherLine));
    EXPECT_TRUE(Topics.contains("homeassistant/binary_sensor/zelvo_" + Line + "_3/sensor6_problem/config"));
    EXPECT_TRUE(Topics.contains("homeassistant/binary_sensor/zelvo_" + Line + "_3/relay8/config"));
}

TEST(DiscoveryCleanup, ARemovedAddressLeavesNoRetainedStateOrAvailability)
{
    if (!TMosquittoBroker::Available())
        GTEST_SKIP() << "mosquitto is not installed";
    testsupport::TSimulatorProcess Simulator;
    const std::string Line = std::regex_replace(Simulator.Path().substr(5), std::regex("/"), "_");
    TMosquittoBroker Broker;
    const std::string Dropped = "zelvo/" + Line + "/5/";
    const std::vector<std::string> Gone{Dropped + "state", Dropped + "availability", Dropped + "maintenance"};
    // Not a device's retained topic, a longer address, another line's:
    // all stay.
    const std::vector<std::string> Kept{"zelvo/" + Line + "/5/notes", "zelvo/" + Line + "/55x/state",
                                        "zelvo/ttyUSB9/5/state", "zelvo/ttyUSB9/5/availability"};
    std::vector<std::string> Left = Gone;
    Left.insert(Left.end(), Kept.begin(), Kept.end());
    LeaveRetained(Broker.Port(), Left);

    TSubscriber Subscriber(Broker.Port(), "zelvo/#");
    testsupport::TChildProcess Bridge(testsupport::BuiltProgram("src/cli/zelvo-modbus"),
                                      {"publish", "--port", Simulator.Path(), "--broker", Broker.Url(), "--timeout",
                                       "200", "--address", "3", "--poll", "100"});
    const auto Emptied = [&](const std::string& Topic) {
        const auto All = Subscriber.On(Topic);
        return !All.empty() && All.back().Payload.empty();
    };
    ASSERT_TRUE(Subscriber.WaitFor(
        [&](const auto&) {
            return std::all_of(Gone.begin(), Gone.end(), Emptied) && !Subscriber.On("zelvo/" + Line + "/3/state").empty();
        },
        15s))
        << Bridge.Err();
    Bridge.Signal(SIGTERM);
    EXPECT_EQ(Bridge.Wait(10s), 0) << Bridge.Err();

    TSubscriber Late(Broker.Port(), "zelvo/#");
    EXPECT_TRUE(Late.WaitFor(
        [&](const auto&) {
            return std::all_of(Kept.begin(), Kept.end(), [&](const std::string& Topic) { return !Late.On(Topic).empty(); });
        },
        5s));
    std::this_thread::sleep_for(300ms);  // nothing more comes
    for (const TReceived& Message : Late.Messages())
        EXPECT_FALSE(Message.Topic.starts_with(Dropped) && Message.Topic != Kept[0]) << Message.Topic;
    EXPECT_FALSE(Late.On("zelvo/" + Line + "/3/state").empty()) << "the polled device's reading stays";
}

}  // namespace
}  // namespace zelvo::mqtt
