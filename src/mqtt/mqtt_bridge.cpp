/*
 * Publishes what polling learns about a line's devices to an MQTT broker and keeps the broker's
 * retained topics in step with it. Readings, journal lines and maintenance entries are queued in
 * an outbox over the link. Pump must be called again and again: it notices connects and losses,
 * passes heard messages to Heard and drives the outbox. Per address, a TDeviceState remembers what
 * was last sent, so repeats are skipped and configs or topics left from earlier runs are emptied.
 * Finish marks everything offline and stops the link.
 */
#include "mqtt/mqtt_bridge.h"

#include "device/register_map.h"
#include "device/zelvo_reading.h"
#include "mqtt/home_assistant.h"
#include "mqtt/reading_payload.h"
#include "session/poll_read.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace zelvo::mqtt {

namespace {

constexpr const char* OnlineText = "online";
constexpr const char* OfflineText = "offline";

// What the discovery configs of a device depend on besides its place.
std::string SensorSignature(const TZelvoReading& Reading)
{
    // The type name plus each sensor's gas and unit in order, so a change of any one sensor's unit
    // changes the string and brings a new announcement.
    std::string Result = Reading.TypeName();
    for (const TZelvoSensorReading& Sensor : Reading.Sensors)
        Result += "|" + Sensor.GasText() + "/" + Sensor.UnitText();
    return Result;
}

}  // namespace

TMqttBridge::TMqttBridge(TBridgeSettings Settings, std::function<void()> Wakeup) : FSettings(std::move(Settings))
{
    FBridgeTopic = BridgeAvailabilityTopic(FSettings.TopicPrefix, FSettings.Line);
    // The will is set before the link is built, so if the connection drops the broker publishes
    // offline on the bridge topic by itself.
    FSettings.Mqtt.WillTopic = FBridgeTopic;
    FSettings.Mqtt.WillPayload = OfflineText;
    FLink = std::make_unique<TMqttLink>(FSettings.Mqtt, std::move(Wakeup));
    FOutbox = std::make_unique<TMqttOutbox>(*FLink, FSettings.QueueCapacity);
    // Subscribing to every config under the discovery prefix lets Heard see retained configs left
    // from earlier runs. The RetainedDeviceFilters subscriptions do the same for this line's
    // device topics.
    if (FSettings.HomeAssistant)
        for (const char* Component : {"sensor", "binary_sensor"})
            FLink->Subscribe(FSettings.DiscoveryPrefix + "/" + Component + "/+/+/config");
    for (std::string& Filter : RetainedDeviceFilters(FSettings.TopicPrefix, FSettings.Line))
        FLink->Subscribe(std::move(Filter));
}

TMqttBridge::~TMqttBridge() = default;

void TMqttBridge::Start()
{
    FLink->Start();
}

TMqttBridge::TDeviceState& TMqttBridge::Device(uint8_t Address)
{
    auto It = FDevices.find(Address);
    // A device's state is made on first use, holding its topics with everything else empty, so
    // nothing counts as sent or announced yet.
    if (It == FDevices.end())
        It = FDevices.emplace(Address, TDeviceState{DeviceTopics(FSettings.TopicPrefix, FSettings.Line, Address), {}, {}, {}, {}})
                 .first;
    return It->second;
}

void TMqttBridge::Publish(const TPollRead& Read)
{
    TDeviceState& State = Device(Read.Address);
    if (Read.Reading) {
        // Announce runs before the state message is pushed, so new configs enter the outbox ahead
        // of the state they read.
        if (FSettings.HomeAssistant)
            Announce(Read.Address, State, *Read.Reading);
        FOutbox->Push({State.Topics.State, ReadingPayload(Read), true});
    }
    // Availability is sent only when DeviceAvailable gives an answer, and SendAvailability drops
    // it when it has not changed.
    if (const auto Online = DeviceAvailable(Read.Figures.Freshness, Read.Outcome.Finished.Steady))
        SendAvailability(State, *Online);
}

void TMqttBridge::PublishJournal(std::optional<uint8_t> Address, std::string Payload)
{
    const std::string Topic =
        Address ? Device(*Address).Topics.Journal : LineJournalTopic(FSettings.TopicPrefix, FSettings.Line);
    FOutbox->Push({Topic, std::move(Payload), false});
}

void TMqttBridge::PublishMaintenance(uint8_t Address, const std::vector<TMaintenanceEntry>& Entries)
{
    TDeviceState& State = Device(Address);
    nlohmann::ordered_json Payload = nlohmann::ordered_json::object();
    for (const TMaintenanceEntry& Entry : Entries) {
        const std::string Key = MaintenanceKey(Entry.Sensor, Entry.Kind);
        // Sensors count from 1 in the payload while the key counts from 0; empty dates become JSON
        // null.
        Payload[Key] = {{"sensor", Entry.Sensor + 1},
                        {"kind", Entry.Kind},
                        {"state", Entry.State},
                        {"intervalDays", Entry.IntervalDays},
                        {"lastPassed", Entry.LastPassed.empty() ? nlohmann::ordered_json(nullptr)
                                                                : nlohmann::ordered_json(Entry.LastPassed)},
                        {"due", Entry.Due.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(Entry.Due)}};
        // insert(...).second is true only the first time a key is seen since the last connect, so
        // each overdue entity is announced once per connection.
        if (FSettings.HomeAssistant && State.OverdueAnnounced.insert(Key).second) {
            const TDiscoveredDevice Where{FSettings.DiscoveryPrefix, FSettings.Line, Address, State.Topics};
            TOutgoingMessage Config = OverdueDiscoveryConfig(Where, Entry.Sensor, Entry.Kind);
            // One of this device's entities: never taken for a stale one.
            State.OverdueTopics.insert(Config.Topic);
            State.AnnouncedTopics.insert(Config.Topic);
            // Erasing the topic from FRemoved lets a later removal of it be queued again.
            FRemoved.erase(Config.Topic);
            FOutbox->Push(std::move(Config));
        }
    }
    std::string Text = Payload.dump();
    // Comparing the dumped text skips a repeated payload. Connected empties the stored text, so
    // the first call after a connect sends it again.
    if (Text == State.Maintenance)
        return;
    State.Maintenance = Text;
    FOutbox->Push({State.Topics.Maintenance, std::move(Text), true});
}

void TMqttBridge::SendAvailability(TDeviceState& State, bool Online)
{
    // AvailabilitySent starts empty, and an empty optional equals neither true nor false, so the
    // first call always pushes.
    if (State.AvailabilitySent == Online)
        return;
    State.AvailabilitySent = Online;
    FOutbox->Push({State.Topics.Availability, Online ? OnlineText : OfflineText, true});
}

void TMqttBridge::Announce(uint8_t Address, TDeviceState& State, const TZelvoReading& Reading)
{
    const std::string Signature = SensorSignature(Reading);
    // With the signature unchanged, the configs already sent still hold and no stale ones are
    // looked for.
    if (Signature == State.Announced)
        return;
    State.Announced = Signature;
    const TDiscoveredDevice Where{FSettings.DiscoveryPrefix, FSettings.Line, Address, State.Topics,
                                  FSettings.ExpireAfter};
    std::set<std::string> Topics;
    for (TOutgoingMessage& Config : DeviceDiscovery(Where, Reading)) {
        Topics.insert(Config.Topic);
        FRemoved.erase(Config.Topic);
        FOutbox->Push(std::move(Config));
    }
    // Overdue configs are announced apart from the reading, so they join the set and the sweep
    // below does not empty them.
    Topics.insert(State.OverdueTopics.begin(), State.OverdueTopics.end());
    // Any topic announced before but not now is emptied; for example, a sensor whose gas went
    // blank loses its sensor and problem configs. Configs heard before the first announcement
    // (Found) are judged the same way and then dropped.
    for (const std::string& Old : State.AnnouncedTopics)
        if (!Topics.contains(Old))
            RemoveEntity(Old);
    for (const std::string& Old : State.Found)
        if (!Topics.contains(Old))
            RemoveEntity(Old);
    State.Found.clear();
    State.AnnouncedTopics = std::move(Topics);
}

void TMqttBridge::Heard(const std::vector<TIncomingMessage>& Messages)
{
    for (const TIncomingMessage& Message : Messages) {
        // Our own configs come back as they are sent, not retained; an
        // empty one is a removal.
        if (!Message.Retained || Message.Payload.empty())
            continue;
        // What an earlier run left retained for an address no longer polled
        // would stand for ever: its state, availability and maintenance go.
        if (const auto Device = RetainedDeviceAddress(FSettings.TopicPrefix, FSettings.Line, Message.Topic)) {
            // FCleared empties each such topic at most once per run, even when its retained
            // message is heard again.
            if (!Polled(*Device) && FCleared.insert(Message.Topic).second)
                FOutbox->Push({Message.Topic, "", true});
            continue;
        }
        const auto Address = DiscoveredAddress(FSettings.DiscoveryPrefix, FSettings.Line, Message.Topic);
        if (!Address)
            continue;  // another line's, or not ours at all
        // A config for an address that is not polled is removed at once, since no device here
        // stands behind it.
        if (!Polled(*Address)) {
            RemoveEntity(Message.Topic);
            continue;
        }
        TDeviceState& State = Device(*Address);
        // AnnouncedTopics survives a reconnect, so after the first announcement a retained config
        // heard again is judged against the last set at once.
        if (State.AnnouncedTopics.empty())
            State.Found.insert(Message.Topic);  // judged when the device is announced
        else if (!State.AnnouncedTopics.contains(Message.Topic))
            RemoveEntity(Message.Topic);
    }
}

bool TMqttBridge::Polled(uint8_t Address) const
{
    // A linear search of the configured addresses.
    return std::find(FSettings.Addresses.begin(), FSettings.Addresses.end(), Address) != FSettings.Addresses.end();
}

void TMqttBridge::RemoveEntity(const std::string& ConfigTopic)
{
    // An empty retained payload deletes the config. FRemoved keeps the same removal from being
    // queued twice until the topic is announced again.
    if (FRemoved.insert(ConfigTopic).second)
        FOutbox->Push({ConfigTopic, "", true});
}

void TMqttBridge::Pump()
{
    // A changed connection count while connected also catches a reconnect that happened between
    // two pumps, when Now stays true throughout. A loss is reported only on the step from
    // connected to not connected.
    const bool Now = FLink->Connected();
    const uint32_t Connections = FLink->Connections();
    if (Now && Connections != FConnections) {
        FConnections = Connections;
        Connected(true);
    } else if (!Now && FWasConnected) {
        Connected(false);
    }
    FWasConnected = Now;
    // Received messages are handled before the outbox step, so the removals they queue are part of
    // this same pump.
    Heard(FLink->TakeReceived());
    FOutbox->Pump();
}

void TMqttBridge::Connected(bool Now)
{
    if (!Now) {
        if (OnStatus)
            OnStatus("Lost the broker; readings are kept until it is back");
        return;
    }
    if (OnStatus)
        OnStatus(FConnections == 1 ? "Connected to the broker" : "Connected to the broker again");
    // A restarted broker may have lost what was retained: say again what
    // holds now. The will covers the bridge's own end.
    FLink->Publish(FBridgeTopic, OnlineText, true);
    for (auto& [Address, State] : FDevices) {
        if (State.AvailabilitySent)
            FLink->Publish(State.Topics.Availability, *State.AvailabilitySent ? OnlineText : OfflineText, true);
        // Announced again with the next reading, the maintenance with the
        // next look at the store.
        State.Announced.clear();
        State.OverdueAnnounced.clear();
        State.Maintenance.clear();
    }
}

bool TMqttBridge::Finish(std::chrono::milliseconds Within, const std::function<void(std::chrono::milliseconds)>& Wait)
{
    // Offline for every known device, then for the bridge, queued behind whatever is still
    // waiting.
    for (auto& [Address, State] : FDevices)
        FOutbox->Push({State.Topics.Availability, OfflineText, true});
    FOutbox->Push({FBridgeTopic, OfflineText, true});
    const auto Deadline = std::chrono::steady_clock::now() + Within;
    Pump();
    // The outbox is pumped in 50 ms waits until it is idle or Within has passed; with Within at 2
    // s that is about 40 rounds at most. The link is stopped either way, and the result tells
    // whether everything went out.
    while (!FOutbox->Idle() && std::chrono::steady_clock::now() < Deadline) {
        Wait(std::chrono::milliseconds(50));
        Pump();
    }
    const bool Flushed = FOutbox->Idle();
    FLink->Stop();
    return Flushed;
}

}  // namespace zelvo::mqtt
