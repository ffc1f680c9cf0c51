#include "mqtt/mqtt_bridge.h"

#include "device/register_map.h"
#include "device/zelvo_modbus.h"
#include "mqtt/home_assistant.h"

namespace zelvo::mqtt {

namespace {

constexpr const char* OnlineText = "online";
constexpr const char* OfflineText = "offline";

// What the discovery configs of a device depend on besides its place.
std::string SensorSignature(const TZelvoModbus& Device)
{
    std::string Result = Device.ModbusTyp();
    for (int32_t i = 0; i < SensorCount; ++i)
        Result += "|" + Device.GetGasnameStr(i) + "/" + Device.GetMasseinheitStr(i);
    return Result;
}

}  // namespace

TMqttBridge::TMqttBridge(TBridgeSettings Settings, std::function<void()> Wakeup) : FSettings(std::move(Settings))
{
    FBridgeTopic = BridgeAvailabilityTopic(FSettings.TopicPrefix, FSettings.Line);
    FSettings.Mqtt.WillTopic = FBridgeTopic;
    FSettings.Mqtt.WillPayload = OfflineText;
    FLink = std::make_unique<TMqttLink>(FSettings.Mqtt, std::move(Wakeup));
    FOutbox = std::make_unique<TMqttOutbox>(*FLink, FSettings.QueueCapacity);
}

TMqttBridge::~TMqttBridge() = default;

void TMqttBridge::Start()
{
    FLink->Start();
}

TMqttBridge::TDeviceState& TMqttBridge::Device(uint8_t Address)
{
    auto It = FDevices.find(Address);
    if (It == FDevices.end())
        It = FDevices.emplace(Address, TDeviceState{DeviceTopics(FSettings.TopicPrefix, FSettings.Line, Address), {}, {}})
                 .first;
    return It->second;
}

void TMqttBridge::PublishReading(uint8_t Address, const TZelvoModbus& Device, const std::string& Payload)
{
    TDeviceState& State = this->Device(Address);
    if (FSettings.HomeAssistant)
        Announce(Address, State, Device);
    FOutbox->Push({State.Topics.State, Payload, true});
    PublishAvailability(Address, true);
}

void TMqttBridge::PublishAvailability(uint8_t Address, bool Online)
{
    TDeviceState& State = Device(Address);
    if (State.Online == Online)
        return;
    State.Online = Online;
    FOutbox->Push({State.Topics.Availability, Online ? OnlineText : OfflineText, true});
}

void TMqttBridge::Announce(uint8_t Address, TDeviceState& State, const TZelvoModbus& Device)
{
    const std::string Signature = SensorSignature(Device);
    if (Signature == State.Announced)
        return;
    State.Announced = Signature;
    const TDiscoveredDevice Where{FSettings.DiscoveryPrefix, FSettings.Line, Address, State.Topics};
    for (TOutgoingMessage& Config : DiscoveryConfigs(Where, Device))
        FOutbox->Push(std::move(Config));
}

void TMqttBridge::Pump()
{
    const bool Now = FLink->Connected();
    const uint32_t Connections = FLink->Connections();
    if (Now && Connections != FConnections) {
        FConnections = Connections;
        Connected(true);
    } else if (!Now && FWasConnected) {
        Connected(false);
    }
    FWasConnected = Now;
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
        if (State.Online)
            FLink->Publish(State.Topics.Availability, *State.Online ? OnlineText : OfflineText, true);
        // Announced again with the next reading.
        State.Announced.clear();
    }
}

bool TMqttBridge::Finish(std::chrono::milliseconds Within, const std::function<void(std::chrono::milliseconds)>& Wait)
{
    for (auto& [Address, State] : FDevices)
        FOutbox->Push({State.Topics.Availability, OfflineText, true});
    FOutbox->Push({FBridgeTopic, OfflineText, true});
    const auto Deadline = std::chrono::steady_clock::now() + Within;
    Pump();
    while (!FOutbox->Idle() && std::chrono::steady_clock::now() < Deadline) {
        Wait(std::chrono::milliseconds(50));
        Pump();
    }
    const bool Flushed = FOutbox->Idle();
    FLink->Stop();
    return Flushed;
}

}  // namespace zelvo::mqtt
