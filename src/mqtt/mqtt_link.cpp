/*
 * Wraps one libmosquitto client. The constructor creates it and registers four static callbacks,
 * each given this object as its user pointer; Start applies the settings and starts the library's
 * network thread; Stop disconnects and ends that thread. The callbacks run on the network thread
 * and only record what happened (connection state, refusal text, acknowledged ids, received
 * messages) under FLock, then call the wake-up. The main thread collects those through Connected,
 * Refusal, TakeAcknowledged and TakeReceived. Subscriptions must be added before Start, because
 * the connect callback reads FSubscriptions without the lock.
 */
#include "mqtt/mqtt_link.h"

#include <mosquitto.h>

#include <algorithm>

namespace zelvo::mqtt {

namespace {

// libmosquitto's global set-up, once per process.
void InitLibrary()
{
    // A function-local static runs mosquitto_lib_init once however many links are built; later
    // constructions find it done.
    static const int Initialised = mosquitto_lib_init();
    (void)Initialised;
}

// Turns any libmosquitto status other than success into EMqttError, with the library's text
// appended to What, giving for example "TLS set-up: " followed by that text.
void Check(int Result, const std::string& What)
{
    if (Result != MOSQ_ERR_SUCCESS)
        throw EMqttError(What + ": " + mosquitto_strerror(Result));
}

// CONNACK codes of MQTT 3.1.1 that another attempt will not change.
bool IsPermanentRefusal(int Code)
{
    // 1 is an unacceptable protocol version, 2 an identifier rejected, 4 a bad user name or
    // password and 5 not authorised; 3, server unavailable, is left out so the reconnect loop
    // keeps trying.
    return Code == 1 || Code == 2 || Code == 4 || Code == 5;
}

}  // namespace

TMqttLink::TMqttLink(TMqttSettings Settings, std::function<void()> Wakeup)
    : FSettings(std::move(Settings)), FWakeup(std::move(Wakeup))
{
    InitLibrary();
    // An empty client id passes null so the library makes one up; true asks for a clean session,
    // and this becomes the user pointer each callback casts back.
    FMosq = mosquitto_new(FSettings.ClientId.empty() ? nullptr : FSettings.ClientId.c_str(), true, this);
    if (!FMosq)
        throw EMqttError("Could not create the MQTT client");
    mosquitto_connect_callback_set(FMosq, &TMqttLink::OnConnect);
    mosquitto_disconnect_callback_set(FMosq, &TMqttLink::OnDisconnect);
    mosquitto_publish_callback_set(FMosq, &TMqttLink::OnPublish);
    mosquitto_message_callback_set(FMosq, &TMqttLink::OnMessage);
}

TMqttLink::~TMqttLink()
{
    // Stop comes first so the network thread has ended before the client it uses is destroyed.
    Stop();
    mosquitto_destroy(FMosq);
    // Erase our copy of the secret.
    std::fill(FSettings.Password.begin(), FSettings.Password.end(), '\0');
}

void TMqttLink::Start()
{
    Check(mosquitto_int_option(FMosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311), "MQTT protocol version");
    if (!FSettings.Username.empty())
        Check(mosquitto_username_pw_set(FMosq, FSettings.Username.c_str(),
                                        FSettings.Password.empty() ? nullptr : FSettings.Password.c_str()),
              "MQTT user name");
    if (FSettings.Broker.Tls)
        Check(mosquitto_tls_set(FMosq, FSettings.CaFile.empty() ? nullptr : FSettings.CaFile.c_str(),
                                FSettings.CaFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr),
              "TLS set-up");
    if (!FSettings.WillTopic.empty())
        Check(mosquitto_will_set(FMosq, FSettings.WillTopic.c_str(), static_cast<int>(FSettings.WillPayload.size()),
                                 FSettings.WillPayload.data(), 1, true),
              "MQTT last will");
    // The last argument turns on exponential back-off, so the wait between attempts grows from the
    // minimum to the maximum.
    Check(mosquitto_reconnect_delay_set(FMosq, FSettings.ReconnectDelayMin, FSettings.ReconnectDelayMax, true),
          "MQTT reconnect delay");
    // A broker that is not there yet is no error: the thread keeps trying.
    const int Result = mosquitto_connect_async(FMosq, FSettings.Broker.Host.c_str(), FSettings.Broker.Port,
                                               FSettings.KeepAliveSeconds);
    // Only an invalid argument, such as a bad host or port, is fatal here; any other failure of
    // the first attempt is left to the thread to retry.
    if (Result == MOSQ_ERR_INVAL)
        Check(Result, "MQTT broker address");
    Check(mosquitto_loop_start(FMosq), "MQTT network thread");
    FStarted = true;
    // The first attempt failed before the thread ran: let the thread retry.
    if (Result != MOSQ_ERR_SUCCESS)
        mosquitto_reconnect_async(FMosq);
}

void TMqttLink::Stop()
{
    // This guard lets the destructor call Stop after an explicit Stop, or when Start never ran or
    // threw before the thread began.
    if (!FStarted)
        return;
    FStarted = false;
    mosquitto_disconnect(FMosq);
    // false: no forcing; the thread ends by itself after the disconnect.
    mosquitto_loop_stop(FMosq, false);
    std::lock_guard Guard(FLock);
    // Set under the lock so the main thread sees the link as down after Stop, whatever the
    // callbacks last recorded.
    FConnected = false;
}

bool TMqttLink::Connected() const
{
    std::lock_guard Guard(FLock);
    return FConnected;
}

uint32_t TMqttLink::Connections() const
{
    std::lock_guard Guard(FLock);
    return FConnections;
}

std::string TMqttLink::Refusal() const
{
    std::lock_guard Guard(FLock);
    return FRefusal;
}

std::optional<int> TMqttLink::Publish(const std::string& Topic, const std::string& Payload, bool Retain)
{
    int Mid = 0;
    const int Result = mosquitto_publish(FMosq, &Mid, Topic.c_str(), static_cast<int>(Payload.size()),
                                         Payload.data(), 1, Retain);
    // Any failure gives nullopt, not only a missing connection; the caller keeps the message and
    // tries again later.
    if (Result != MOSQ_ERR_SUCCESS)
        return std::nullopt;
    return Mid;
}

std::vector<int> TMqttLink::TakeAcknowledged()
{
    std::lock_guard Guard(FLock);
    std::vector<int> Result;
    // Swapping empties the shared list in one step under the lock, so each id is handed out
    // exactly once.
    Result.swap(FAcknowledged);
    return Result;
}

void TMqttLink::OnConnect(mosquitto* Mosq, void* Self, int Code)
{
    auto& Link = *static_cast<TMqttLink*>(Self);
    {
        std::lock_guard Guard(Link.FLock);
        // Code 0 is acceptance: the connection is counted and an earlier refusal is forgotten.
        if (Code == 0) {
            Link.FConnected = true;
            ++Link.FConnections;
            Link.FRefusal.clear();
        } else if (IsPermanentRefusal(Code)) {
            // Other refusals, such as 3, leave FRefusal as it was and let the library retry.
            Link.FRefusal = mosquitto_connack_string(Code);
        }
    }
    // Disconnecting stops the library's retries for a refusal that would only repeat.
    if (Code != 0 && IsPermanentRefusal(Code))
        mosquitto_disconnect(Mosq);
    // A clean session forgets subscriptions: made again on every connection.
    if (Code == 0)
        for (const std::string& Filter : Link.FSubscriptions)
            mosquitto_subscribe(Mosq, nullptr, Filter.c_str(), 1);
    // Called outside the lock so the wake-up can call back into the getters without deadlocking.
    Link.Changed();
}

void TMqttLink::OnMessage(mosquitto*, void* Self, const mosquitto_message* Message)
{
    auto& Link = *static_cast<TMqttLink*>(Self);
    {
        std::lock_guard Guard(Link.FLock);
        // The payload is copied with its length because it need not end in a zero byte.
        Link.FReceived.push_back({Message->topic,
                                  std::string(static_cast<const char*>(Message->payload), size_t(Message->payloadlen)),
                                  Message->retain});
    }
    Link.Changed();
}

void TMqttLink::Subscribe(std::string Filter)
{
    // Not locked, so this must come before Start, while the network thread does not yet read the
    // list.
    FSubscriptions.push_back(std::move(Filter));
}

std::vector<TIncomingMessage> TMqttLink::TakeReceived()
{
    std::lock_guard Guard(FLock);
    std::vector<TIncomingMessage> Result;
    Result.swap(FReceived);
    return Result;
}

// Any cause, whether a broker drop or Stop, marks the link as down.
void TMqttLink::OnDisconnect(mosquitto*, void* Self, int)
{
    auto& Link = *static_cast<TMqttLink*>(Self);
    {
        std::lock_guard Guard(Link.FLock);
        Link.FConnected = false;
    }
    Link.Changed();
}

void TMqttLink::OnPublish(mosquitto*, void* Self, int Mid)
{
    auto& Link = *static_cast<TMqttLink*>(Self);
    {
        std::lock_guard Guard(Link.FLock);
        // For QoS 1 this runs when the broker's acknowledgement arrives; the outbox compares the
        // id with its message in flight.
        Link.FAcknowledged.push_back(Mid);
    }
    Link.Changed();
}

void TMqttLink::Changed()
{
    // The wake-up may be empty; the main loop then has to call Pump on its own.
    if (FWakeup)
        FWakeup();
}

}  // namespace zelvo::mqtt
