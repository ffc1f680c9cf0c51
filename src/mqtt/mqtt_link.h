#pragma once
// TMqttLink: one connection to an MQTT broker through libmosquitto, run by
// the library's own network thread. It connects in the background and keeps
// reconnecting with back-off while the broker is away; it publishes with QoS 1
// and reports each message the broker has acknowledged. Everything it learns
// on the network thread is kept under a lock and taken by the main thread;
// after each change it calls the wake-up so that the main loop looks.
//
// The password is handed to libmosquitto and kept nowhere else; no text this
// class makes contains it.

#include "mqtt/broker_address.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace zelvo::mqtt {

class EMqttError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TMqttSettings {
    TBrokerAddress Broker;
    std::string CaFile;  // TLS: the certificate authority file; empty uses the system's
    std::string ClientId;
    std::string Username;  // empty: no authentication
    std::string Password;
    // The last will: published by the broker when the link dies.
    std::string WillTopic;
    std::string WillPayload;
    int KeepAliveSeconds = 30;
    unsigned ReconnectDelayMin = 1;   // seconds
    unsigned ReconnectDelayMax = 30;  // seconds
};

// A message the broker delivered for a subscription.
struct TIncomingMessage {
    std::string Topic;
    std::string Payload;
    bool Retained = false;  // kept by the broker from before, not sent just now
};

class TMqttLink {
public:
    // Wakeup is called on the network thread after every change of state.
    TMqttLink(TMqttSettings Settings, std::function<void()> Wakeup);
    ~TMqttLink();

    TMqttLink(const TMqttLink&) = delete;
    TMqttLink& operator=(const TMqttLink&) = delete;

    // Starts connecting in the background. Settings the library refuses at
    // once (a missing CA file, say) raise EMqttError.
    void Start();
    // Sends DISCONNECT (the will is not published) and stops the thread.
    void Stop();

    bool Connected() const;
    // How often the broker accepted a connection so far.
    uint32_t Connections() const;
    // A refusal by the broker that retrying will not mend (bad user name or
    // password, not authorised), as text; empty while there is none.
    std::string Refusal() const;

    // Publishes with QoS 1; the message id, or nothing when the library
    // refused to take the message (not connected).
    std::optional<int> Publish(const std::string& Topic, const std::string& Payload, bool Retain);
    // Message ids the broker acknowledged since the last call.
    std::vector<int> TakeAcknowledged();

    // Subscribes to Filter (QoS 1) with every connection from now on. Before
    // Start; the messages are kept until taken.
    void Subscribe(std::string Filter);
    std::vector<TIncomingMessage> TakeReceived();

private:
    static void OnConnect(mosquitto* Mosq, void* Self, int Code);
    static void OnDisconnect(mosquitto* Mosq, void* Self, int Code);
    static void OnPublish(mosquitto* Mosq, void* Self, int Mid);
    static void OnMessage(mosquitto* Mosq, void* Self, const mosquitto_message* Message);
    void Changed();

    TMqttSettings FSettings;
    std::function<void()> FWakeup;
    mosquitto* FMosq = nullptr;
    bool FStarted = false;

    mutable std::mutex FLock;
    bool FConnected = false;
    uint32_t FConnections = 0;
    std::string FRefusal;
    std::vector<int> FAcknowledged;
    std::vector<std::string> FSubscriptions;  // set before Start, read by the network thread
    std::vector<TIncomingMessage> FReceived;
};

}  // namespace zelvo::mqtt
