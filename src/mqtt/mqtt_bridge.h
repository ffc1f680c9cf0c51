#pragma once
// TMqttBridge: publishes the readings of the devices on one serial line to an
// MQTT broker, a sink of the line's poll service (Publish each read). Each
// good reading goes, retained, to the device's state topic; the device's
// availability follows its address's state in the service (online while its
// data are live, offline when they are stale or its link is lost); the
// bridge's own availability is
// "online" while it runs and "offline" by its last will when it dies. With
// Home Assistant discovery on, each device's fitted sensors are announced
// after its first good read and whenever their gas or unit changes. Readings
// wait in a bounded outbox while the broker is away and are sent in order
// when it is back. With discovery on, the bridge also listens for the retained
// configs under the discovery prefix: an entity of this line that is no longer
// announced (an address dropped from the polled ones, a sensor taken out) is
// removed with an empty retained config. Whatever an earlier run left
// retained for an address no longer polled (its state, availability and
// maintenance) is emptied likewise. Main thread only; Pump() after every
// wake-up of the link.

#include "mqtt/mqtt_link.h"
#include "mqtt/mqtt_outbox.h"
#include "mqtt/topics.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zelvo {
struct TPollRead;
struct TZelvoReading;
}

namespace zelvo::mqtt {

// A sensor's bump test or calibration as the store tells it.
struct TMaintenanceEntry {
    int32_t Sensor = 0;        // 0..7
    std::string Kind;          // "bump-test" or "calibration"
    std::string State;         // "ok", "due", "overdue"
    double IntervalDays = 0;
    std::string LastPassed;    // local ISO time; empty when never passed
    std::string Due;           // empty when never passed
};

struct TBridgeSettings {
    TMqttSettings Mqtt;  // its will is set by the bridge
    std::string TopicPrefix = "zelvo";
    std::string Line;  // the line id (see LineId)
    size_t QueueCapacity = 10000;
    bool HomeAssistant = false;
    std::string DiscoveryPrefix = "homeassistant";
    // The addresses polled: entities and retained topics of any other
    // address on the line go.
    std::vector<uint8_t> Addresses;
    // Seconds after which an entity's state expires when no reading renewed
    // it; 0: never.
    uint32_t ExpireAfter = 0;
};

class TMqttBridge {
public:
    TMqttBridge(TBridgeSettings Settings, std::function<void()> Wakeup);
    ~TMqttBridge();

    TMqttBridge(const TMqttBridge&) = delete;
    TMqttBridge& operator=(const TMqttBridge&) = delete;

    void Start();
    // A finished read of the service: its reading (when good) and the
    // device's availability as the read's figures have it.
    void Publish(const TPollRead& Read);
    // A journal event (of the store; see store/journal_event.h) as its JSON
    // text: to the device's journal topic, or the line's when Address is
    // none; QoS 1, not retained: an event happened once.
    void PublishJournal(std::optional<uint8_t> Address, std::string Payload);
    // The bump tests and calibrations of Address's sensors, retained to its
    // maintenance topic as an object keyed by MaintenanceKey, when they
    // changed; with Home Assistant an "overdue" binary sensor for each.
    void PublishMaintenance(uint8_t Address, const std::vector<TMaintenanceEntry>& Entries);
    // Sends what may go now; reports a new connection or a lost one through
    // the status callback.
    void Pump();
    // Marks every device and the bridge offline, waits up to Within for the
    // outbox to empty, then disconnects. Whether everything went out.
    bool Finish(std::chrono::milliseconds Within, const std::function<void(std::chrono::milliseconds)>& Wait);

    bool Connected() const { return FLink->Connected(); }
    std::string Refusal() const { return FLink->Refusal(); }
    const TMqttOutbox& Outbox() const { return *FOutbox; }
    uint64_t Published() const { return FOutbox->Delivered(); }

    // Called with a line of status ("Connected to the broker", ...).
    std::function<void(const std::string&)> OnStatus;

private:
    struct TDeviceState {
        TDeviceTopics Topics;
        // The availability last sent, so that it goes out when it changes
        // and again to a broker that restarted.
        std::optional<bool> AvailabilitySent;
        std::string Announced;  // the sensors' gas and unit as last announced
        std::set<std::string> AnnouncedTopics;  // the config topics of that announcement
        std::set<std::string> Found;  // retained config topics heard before it
        std::string Maintenance{};  // the maintenance payload last sent
        std::set<std::string> OverdueAnnounced{};
        std::set<std::string> OverdueTopics{};  // their config topics
    };
    TDeviceState& Device(uint8_t Address);
    void Announce(uint8_t Address, TDeviceState& State, const TZelvoReading& Reading);
    void SendAvailability(TDeviceState& State, bool Online);
    void Connected(bool Now);
    // Retained discovery configs and device topics the broker holds for
    // this line.
    void Heard(const std::vector<TIncomingMessage>& Messages);
    bool Polled(uint8_t Address) const;
    void RemoveEntity(const std::string& ConfigTopic);

    TBridgeSettings FSettings;
    std::string FBridgeTopic;
    std::unique_ptr<TMqttLink> FLink;
    std::unique_ptr<TMqttOutbox> FOutbox;
    std::map<uint8_t, TDeviceState> FDevices;
    bool FWasConnected = false;
    uint32_t FConnections = 0;
    std::set<std::string> FRemoved;  // config topics emptied
    std::set<std::string> FCleared;  // retained device topics of addresses not polled, emptied
};

}  // namespace zelvo::mqtt
