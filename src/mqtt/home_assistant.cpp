/*
 * Builds the Home Assistant discovery config messages for one device from its place and its latest
 * reading, plus the id helpers that let the bridge recognise its own configs among retained ones.
 * Each public builder makes a local TEntityMaker, which gives every entity the same unique-id
 * prefix, device block, availability list and expiry. It then turns the JSON into a retained
 * message on PREFIX/COMPONENT/NODE/OBJECT/config. DiscoveredAddress reads back the topic layout
 * that Finish writes, so a change to one must follow in the other.
 */
#include "mqtt/home_assistant.h"

#include "common/trimmed.h"
#include "device/zelvo_texts.h"
#include "device/register_map.h"
#include "device/zelvo_reading.h"

#include <nlohmann/json.hpp>

namespace zelvo::mqtt {

namespace {

using TJson = nlohmann::ordered_json;

// The relays the device's register image carries (bits 0 to 8).
constexpr int32_t RelayCount = 9;

// Home Assistant ids take letters, digits, '_' and '-' only.
std::string IdPart(const std::string& Text)
{
    // Dots that TopicLevel leaves in the text become '_' here.
    std::string Result = TopicLevel(Text);
    for (char& c : Result)
        if (c == '.')
            c = '_';
    return Result;
}

// What every entity of a device shares: the device, the availability of the
// bridge and the device, and when its state expires.
class TEntityMaker {
public:
    // FWhere is held by reference, so a maker must not outlive the TDiscoveredDevice it was built
    // from; each builder keeps both on its own stack. The model is the reading's type name, which
    // the bridge's sensor signature also includes.
    TEntityMaker(const TDiscoveredDevice& Where, const TZelvoReading& Reading)
        : FWhere(Where), FNode(DiscoveryNodeId(Where.Line, Where.Address))
    {
        FDevice = {{"identifiers", {FNode}},
                   {"name", "Zelvo gas monitor " + std::to_string(Where.Address) + " on " + Where.Line},
                   {"manufacturer", "Zelvo"},
                   {"model", Reading.TypeName()}};
    }

    // Name, unique id, state topic and template first, as people read them.
    TJson Entity(const std::string& Name, const std::string& Object, const std::string& ValueTemplate) const
    {
        return {{"name", Name},
                {"unique_id", FNode + "_" + Object},
                {"state_topic", FWhere.Topics.State},
                {"value_template", ValueTemplate}};
    }

    // Availability (Extra adds to the bridge's and the device's), expiry and
    // the device; then the message to its topic.
    TOutgoingMessage Finish(TJson Config, const std::string& Component, const std::string& Object,
                            TJson Extra = TJson::array()) const
    {
        // The bridge's and the device's availability topics always come first. With
        // availability_mode "all", Home Assistant shows the entity as available only while every
        // listed topic says so.
        TJson Availability = TJson::array({{{"topic", FWhere.Topics.Bridge}}, {{"topic", FWhere.Topics.Availability}}});
        for (TJson& Entry : Extra)
            Availability.push_back(std::move(Entry));
        Config["availability"] = std::move(Availability);
        Config["availability_mode"] = "all";
        // ExpireAfter 0 leaves the key out, so the state never expires.
        if (FWhere.ExpireAfter > 0)
            Config["expire_after"] = FWhere.ExpireAfter;
        Config["device"] = FDevice;
        // For example, prefix homeassistant, component sensor, node zelvo_ttyUSB0_5 and object
        // sensor0 give homeassistant/sensor/zelvo_ttyUSB0_5/sensor0/config. The true marks the
        // message as retained.
        return {FWhere.DiscoveryPrefix + "/" + Component + "/" + FNode + "/" + Object + "/config", Config.dump(), true};
    }

private:
    const TDiscoveredDevice& FWhere;
    std::string FNode;
    TJson FDevice;
};

// The fitted sensors' indexes and gases.
std::vector<std::pair<int32_t, std::string>> FittedSensors(const TZelvoReading& Reading)
{
    std::vector<std::pair<int32_t, std::string>> Result;
    // A sensor counts as fitted when its gas text is not blank after trimming. Its own index is
    // kept, so gases at indexes 0 and 2 give pairs for 0 and 2, with no renumbering.
    for (int32_t i = 0; i < SensorCount; ++i)
        if (std::string Gas = Trimmed(Reading.Sensors[i].GasText()); !Gas.empty())
            Result.emplace_back(i, std::move(Gas));
    return Result;
}

// "CO2 (sensor 2)": sensors counted from 1, as people do.
std::string SensorName(int32_t Index, const std::string& Gas)
{
    return Gas + " (sensor " + std::to_string(Index + 1) + ")";
}

}  // namespace

std::string HomeAssistantUnit(const std::string& Unit)
{
    const std::string Name = PeopleUnit(Unit);
    // Only the spelling "mBar" is changed here; every other name from PeopleUnit passes through as
    // it is.
    if (Name == "mBar")
        return "mbar";
    return Name;
}

std::string DeviceClassFor(const std::string& Gas, const std::string& Unit)
{
    const std::string Name = Trimmed(Gas);
    const std::string U = HomeAssistantUnit(Unit);
    // The checks run on the Home Assistant spelling, so "mBar" passes the "mbar" test, and the gas
    // is trimmed first, so " CO2 " counts as CO2. Only CO2 and CO in ppm get a gas class; any
    // other gas with ppm gets none.
    if (U == "°C")
        return "temperature";
    if (U == "mbar" || U == "kPa")
        return "pressure";
    if (U == "ppm" && Name == "CO2")
        return "carbon_dioxide";
    if (U == "ppm" && Name == "CO")
        return "carbon_monoxide";
    return {};
}

std::string TemplateString(const std::string& Text)
{
    std::string Result = "'";
    // Each character is copied as it is except backslash, single quote, LF and CR, which get a
    // backslash form; a gas named O'3 becomes the literal 'O\'3'.
    for (const char c : Text) {
        switch (c) {
        case '\\': Result += "\\\\"; break;
        case '\'': Result += "\\'"; break;
        case '\n': Result += "\\n"; break;
        case '\r': Result += "\\r"; break;
        default: Result += c;
        }
    }
    return Result + "'";
}

std::string DiscoveryNodeId(const std::string& Line, uint8_t Address)
{
    return "zelvo_" + IdPart(Line) + "_" + std::to_string(Address);
}

std::optional<uint8_t> DiscoveredAddress(const std::string& DiscoveryPrefix, const std::string& Line,
                                         const std::string& Topic)
{
    // PREFIX/COMPONENT/NODE/OBJECT/config
    if (!Topic.starts_with(DiscoveryPrefix + "/") || !Topic.ends_with("/config"))
        return std::nullopt;
    // Trace: with prefix homeassistant, a line part ttyUSB0 and topic
    // homeassistant/sensor/zelvo_ttyUSB0_5/sensor0/config, Rest becomes
    // sensor/zelvo_ttyUSB0_5/sensor0. That gives node zelvo_ttyUSB0_5 and the number 5.
    std::string Rest = Topic.substr(DiscoveryPrefix.size() + 1);
    Rest.erase(Rest.size() - std::string("/config").size());
    const size_t ComponentEnd = Rest.find('/');
    const size_t NodeEnd = ComponentEnd == std::string::npos ? std::string::npos : Rest.find('/', ComponentEnd + 1);
    // Rest must hold exactly two slashes. A missing component slash gives npos for NodeEnd, and a
    // third slash means a deeper topic, which is not one of these configs.
    if (NodeEnd == std::string::npos || Rest.find('/', NodeEnd + 1) != std::string::npos)
        return std::nullopt;
    const std::string Node = Rest.substr(ComponentEnd + 1, NodeEnd - ComponentEnd - 1);
    const std::string Ours = "zelvo_" + IdPart(Line) + "_";
    if (!Node.starts_with(Ours))
        return std::nullopt;
    // Only digits after the line's part: "zelvo_ttyUSB0_5_3" is another line's.
    const std::string Number = Node.substr(Ours.size());
    // At most three digits keeps stoi in range. The round trip through to_string rejects leading
    // zeros such as "05", so each address has only one node spelling; 256 to 999 fail the range
    // check.
    if (Number.empty() || Number.size() > 3 || Number.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int Address = std::stoi(Number);
    if (Address > 255 || std::to_string(Address) != Number)
        return std::nullopt;
    return uint8_t(Address);
}

std::vector<TOutgoingMessage> DiscoveryConfigs(const TDiscoveredDevice& Where, const TZelvoReading& Reading)
{
    const TEntityMaker Maker(Where, Reading);
    std::vector<TOutgoingMessage> Result;
    for (const auto& [i, Gas] : FittedSensors(Reading)) {
        const std::string Unit = HomeAssistantUnit(Reading.Sensors[i].UnitText());
        // Object ids and the state's array index count from 0, and installed
        // entities depend on them; the name counts from 1, as people do.
        const std::string Object = "sensor" + std::to_string(i);
        const std::string Index = std::to_string(i);
        const std::string Value = "value_json.sensors[" + Index + "].valueNumber";
        // Every sensor entity reads the same state topic and picks its own element by index i.
        // That index must match the sensor's place in the payload's sensors array.
        TJson Config = Maker.Entity(SensorName(i, Gas), Object, "{{ " + Value + " }}");
        Config["json_attributes_topic"] = Where.Topics.State;
        // The attributes come from a Jinja dict piped to tojson. The gas goes in through
        // TemplateString, so a quote or backslash in its name cannot end the literal early.
        Config["json_attributes_template"] = "{{ {'status': value_json.sensors[" + Index +
                                             "].status, 'temperature': value_json.sensors[" + Index +
                                             "].temperatureValue, 'mV': value_json.sensors[" + Index +
                                             "].mVValue, 'gas': " + TemplateString(Gas) + "} | tojson }}";
        Config["state_class"] = "measurement";
        if (!Unit.empty())
            Config["unit_of_measurement"] = Unit;
        if (const std::string Class = DeviceClassFor(Gas, Unit); !Class.empty())
            Config["device_class"] = Class;
        // A sensor in an error state has no value (null): its entity is
        // unavailable then, and its problem sensor is on.
        Result.push_back(Maker.Finish(
            std::move(Config), "sensor", Object,
            TJson::array({{{"topic", Where.Topics.State},
                           {"value_template", "{{ 'online' if " + Value + " is not none else 'offline' }}"}}})));
    }
    return Result;
}

std::vector<TOutgoingMessage> ProblemConfigs(const TDiscoveredDevice& Where, const TZelvoReading& Reading)
{
    const TEntityMaker Maker(Where, Reading);
    std::vector<TOutgoingMessage> Result;
    for (const auto& [i, Gas] : FittedSensors(Reading)) {
        // The "_problem" suffix keeps this object id apart from the sensor entity's under the same
        // node. Its test is the same null test as the sensor's availability entry, so while the
        // value is null the sensor is unavailable and this entity is ON.
        const std::string Object = "sensor" + std::to_string(i) + "_problem";
        // The state payload has no value exactly while the sensor's status
        // is an error or "Unknow".
        TJson Config = Maker.Entity(SensorName(i, Gas) + " problem", Object,
                                    "{{ 'ON' if value_json.sensors[" + std::to_string(i) +
                                        "].valueNumber is none else 'OFF' }}");
        Config["device_class"] = "problem";
        Result.push_back(Maker.Finish(std::move(Config), "binary_sensor", Object));
    }
    return Result;
}

std::vector<TOutgoingMessage> RelayConfigs(const TDiscoveredDevice& Where, const TZelvoReading& Reading)
{
    const TEntityMaker Maker(Where, Reading);
    std::vector<TOutgoingMessage> Result;
    // All nine relays are announced for every device, whatever the reading holds; the reading only
    // supplies the device block's model.
    for (int32_t Relay = 0; Relay < RelayCount; ++Relay) {
        const std::string Object = "relay" + std::to_string(Relay);
        // Numbered as the device numbers its relay bits; a site renames the
        // entities after what each output switches.
        TJson Config = Maker.Entity("Relay " + std::to_string(Relay), Object,
                                    "{{ 'ON' if value_json.relays[" + std::to_string(Relay) + "] else 'OFF' }}");
        // With no Extra given, a relay entity's availability rests only on the bridge's and the
        // device's topics.
        Result.push_back(Maker.Finish(std::move(Config), "binary_sensor", Object));
    }
    return Result;
}

std::vector<TOutgoingMessage> DeviceDiscovery(const TDiscoveredDevice& Where, const TZelvoReading& Reading)
{
    std::vector<TOutgoingMessage> Result = DiscoveryConfigs(Where, Reading);
    // Sensor configs come first, then problem and relay configs. Each builder is called through a
    // pointer to it, and its messages are moved into the one list.
    for (auto* Part : {&ProblemConfigs, &RelayConfigs})
        for (TOutgoingMessage& Config : Part(Where, Reading))
            Result.push_back(std::move(Config));
    return Result;
}

std::string MaintenanceKey(int32_t Sensor, const std::string& Kind)
{
    // Kind is used as given except that '-' becomes '_': sensor 1 with "bump-test" gives
    // sensor1_bump_test.
    std::string Key = "sensor" + std::to_string(Sensor) + "_" + Kind;
    for (char& c : Key)
        if (c == '-')
            c = '_';
    return Key;
}

TOutgoingMessage OverdueDiscoveryConfig(const TDiscoveredDevice& Where, int32_t Sensor, const std::string& Kind)
{
    const std::string DeviceId = DiscoveryNodeId(Where.Line, Where.Address);
    const std::string Key = MaintenanceKey(Sensor, Kind);
    // Any Kind other than "calibration" is named a bump test.
    const std::string Words = Kind == "calibration" ? "calibration" : "bump test";
    // Unlike the TEntityMaker entities, this config has no expiry and depends only on the bridge's
    // availability. Its device block carries just the identifier, which ties it to the device that
    // the other configs describe in full.
    const nlohmann::ordered_json Config = {
        {"name", "Sensor " + std::to_string(Sensor + 1) + " " + Words + " overdue"},
        {"unique_id", DeviceId + "_" + Key + "_overdue"},
        {"state_topic", Where.Topics.Maintenance},
        {"value_template", "{{ 'ON' if value_json." + Key + ".state == 'overdue' else 'OFF' }}"},
        {"json_attributes_topic", Where.Topics.Maintenance},
        {"json_attributes_template", "{{ value_json." + Key + " | tojson }}"},
        {"device_class", "problem"},
        {"availability", nlohmann::ordered_json::array({{{"topic", Where.Topics.Bridge}}})},
        {"device", {{"identifiers", {DeviceId}}}}};
    // The object id is KEY_overdue under binary_sensor, so the topic has the node layout that
    // DiscoveredAddress parses.
    return {Where.DiscoveryPrefix + "/binary_sensor/" + DeviceId + "/" + Key + "_overdue/config", Config.dump(), true};
}

}  // namespace zelvo::mqtt
