// The broker link and its outbox against a real Mosquitto broker that the
// test starts itself on loopback.

#include "mqtt/mqtt_link.h"
#include "mqtt/mqtt_outbox.h"
#include "subscriber.h"
#include "support/mosquitto_broker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zelvo::mqtt {
namespace {

using namespace std::chrono_literals;
using testsupport::TMosquittoBroker;
using TClock = std::chrono::steady_clock;

// Wake-ups of the link's network thread, for a test that waits on them.
class TWakeups {
public:
    // Counts each wake-up under the lock and wakes every waiter in Until.
    std::function<void()> Callback()
    {
        return [this] {
            std::lock_guard Guard(FLock);
            ++FCount;
            FChanged.notify_all();
        };
    }
    // Runs Step after each wake-up (and at least every 50 ms) until Done.
    bool Until(const std::function<bool()>& Done, const std::function<void()>& Step, std::chrono::milliseconds Within)
    {
        const auto Deadline = TClock::now() + Within;
        // Step runs before Done is checked, so the outbox is pumped even when no wake-up comes.
        while (TClock::now() < Deadline) {
            Step();
            if (Done())
                return true;
            std::unique_lock Guard(FLock);
            // Only a count change after this point ends the wait early. Otherwise the loop runs
            // again after at most 50 ms.
            const uint64_t Seen = FCount;
            FChanged.wait_for(Guard, 50ms, [&] { return FCount != Seen; });
        }
        return false;
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    uint64_t FCount = 0;
};

TMqttSettings SettingsFor(const TMosquittoBroker& Broker)
{
    TMqttSettings Settings;
    Settings.Broker = ParseBrokerAddress(Broker.Url());
    Settings.ClientId = "zelvo-test";
    // Equal minimum and maximum delays keep reconnecting after a broker restart short and even.
    Settings.ReconnectDelayMin = 1;
    Settings.ReconnectDelayMax = 1;
    return Settings;
}

class MqttLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TMosquittoBroker::Available())
            GTEST_SKIP() << "mosquitto is not installed";
    }
};

// Pump moves messages from the outbox into the link. The test calls it on every wake-up.
TEST_F(MqttLinkTest, OutboxDeliversEveryMessageInOrderAcrossABrokerRestart)
{
    TMosquittoBroker Broker;
    TWakeups Wakeups;
    TMqttLink Link(SettingsFor(Broker), Wakeups.Callback());
    Link.Start();
    TMqttOutbox Outbox(Link, 1000);
    const auto Pump = [&] { Outbox.Pump(); };
    ASSERT_TRUE(Wakeups.Until([&] { return Link.Connected(); }, Pump, 5s));

    auto Subscriber = std::make_unique<mqtttest::TSubscriber>(Broker.Port(), "test/#");
    for (int i = 0; i < 20; ++i)
        Outbox.Push({"test/n", std::to_string(i), false});
    ASSERT_TRUE(Wakeups.Until([&] { return Outbox.Idle(); }, Pump, 5s));

    // The broker goes away; readings go on being queued meanwhile.
    Subscriber.reset();
    Broker.Kill();
    ASSERT_TRUE(Wakeups.Until([&] { return !Link.Connected(); }, Pump, 5s));
    for (int i = 20; i < 60; ++i)
        Outbox.Push({"test/n", std::to_string(i), false});
    // While disconnected nothing leaves, so all 40 new messages wait within the capacity of 1000.
    EXPECT_EQ(Outbox.Waiting(), 40u);

    Broker.Start();
    // Subscribe before the link is back, so that every queued message is seen.
    Subscriber = std::make_unique<mqtttest::TSubscriber>(Broker.Port(), "test/#");
    ASSERT_TRUE(Wakeups.Until([&] { return Outbox.Idle(); }, Pump, 10s));
    ASSERT_TRUE(Subscriber->WaitFor([](const auto& M) { return M.size() >= 40; }, 5s));
    std::vector<std::string> Seen;
    for (const auto& M : Subscriber->On("test/n"))
        Seen.push_back(M.Payload);
    std::vector<std::string> Expected;
    for (int i = 20; i < 60; ++i)
        Expected.push_back(std::to_string(i));
    // The messages are not retained, so the new subscriber sees only 20-59, in order. Delivered
    // still counts all 60.
    EXPECT_EQ(Seen, Expected);
    EXPECT_EQ(Outbox.Delivered(), 60u);
    EXPECT_EQ(Outbox.Dropped(), 0u);
}

TEST_F(MqttLinkTest, AFullOutboxDropsTheOldestAndCountsThem)
{
    TMosquittoBroker Broker;
    // The broker is down before the link starts, so every push below only queues.
    Broker.Kill();
    TWakeups Wakeups;
    TMqttLink Link(SettingsFor(Broker), Wakeups.Callback());
    Link.Start();
    TMqttOutbox Outbox(Link, 10);
    for (int i = 0; i < 25; ++i)
        Outbox.Push({"test/n", std::to_string(i), false});
    // A capacity of 10 against 25 pushes drops 15, the oldest. Messages 15-24 remain and arrive
    // after the broker returns.
    EXPECT_EQ(Outbox.Dropped(), 15u);

    Broker.Start();
    mqtttest::TSubscriber Subscriber(Broker.Port(), "test/#");
    const auto Pump = [&] { Outbox.Pump(); };
    ASSERT_TRUE(Wakeups.Until([&] { return Outbox.Idle(); }, Pump, 10s));
    ASSERT_TRUE(Subscriber.WaitFor([](const auto& M) { return M.size() >= 10; }, 5s));
    std::vector<std::string> Seen;
    for (const auto& M : Subscriber.On("test/n"))
        Seen.push_back(M.Payload);
    EXPECT_EQ(Seen, (std::vector<std::string>{"15", "16", "17", "18", "19", "20", "21", "22", "23", "24"}));
}

TEST_F(MqttLinkTest, AWrongPasswordIsARefusalThatNamesNoSecret)
{
    TMosquittoBroker Broker("bridge", "right-secret");
    TWakeups Wakeups;
    TMqttSettings Settings = SettingsFor(Broker);
    Settings.Username = "bridge";
    Settings.Password = "wrong-secret";
    TMqttLink Link(Settings, Wakeups.Callback());
    Link.Start();
    // The refusal text must not contain "secret", which is part of both passwords. A second link
    // with the right password must then connect.
    ASSERT_TRUE(Wakeups.Until([&] { return !Link.Refusal().empty(); }, [] {}, 5s));
    EXPECT_FALSE(Link.Connected());
    EXPECT_EQ(Link.Refusal().find("secret"), std::string::npos);

    Settings.Password = "right-secret";
    TMqttLink Right(Settings, Wakeups.Callback());
    Right.Start();
    EXPECT_TRUE(Wakeups.Until([&] { return Right.Connected(); }, [] {}, 5s));
}

}  // namespace
}  // namespace zelvo::mqtt
