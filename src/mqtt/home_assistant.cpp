#include "mqtt/home_assistant.h"

#include "common/trimmed.h"
#include "device/image_indices.h"
#include "device/register_map.h"
#include "device/zelvo_reading.h"

#include <nlohmann/json.hpp>

namespace zelvo::mqtt {

namespace {

// Home Assistant ids take letters, digits, '_' and '-' only.
std::string IdPart(const std::string& Text)
{
    std::string Result = TopicLevel(Text);
    for (char& c : Result)
        if (c == '.')
            c = '_';
    return Result;
}

std::string DeviceIdOf(const TDiscoveredDevice& Where)
{
    return "zelvo_" + IdPart(Where.Line) + "_" + std::to_string(Where.Address);
}

nlohmann::ordered_json DeviceInfoOf(const TDiscoveredDevice& Where, const TZelvoReading& Reading)
{
    return {{"identifiers", {DeviceIdOf(Where)}},
            {"name", "Zelvo gas monitor " + std::to_string(Where.Address) + " on " + Where.Line},
            {"manufacturer", "Zelvo"},
            {"model", Reading.TypeName()}};
}

}  // namespace

std::string HomeAssistantUnit(const std::string& Unit)
{
    const std::string Name = Trimmed(Unit);
    if (Name == "C")
        return "°C";
    if (Name == "mBar")
        return "mbar";
    return Name;
}

std::string DeviceClassFor(const std::string& Gas, const std::string& Unit)
{
    const std::string Name = Trimmed(Gas);
    const std::string U = HomeAssistantUnit(Unit);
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

std::vector<TOutgoingMessage> DiscoveryConfigs(const TDiscoveredDevice& Where, const TZelvoReading& Reading)
{
    const std::string DeviceId = DeviceIdOf(Where);
    const nlohmann::ordered_json DeviceInfo = DeviceInfoOf(Where, Reading);

    std::vector<TOutgoingMessage> Result;
    for (int32_t i = 0; i < SensorCount; ++i) {
        const std::string Gas = Trimmed(Reading.Sensors[i].GasText());
        if (Gas.empty())
            continue;  // no sensor fitted on this channel
        const std::string Unit = HomeAssistantUnit(Reading.Sensors[i].UnitText());
        // Object ids and the state's array index count from 0, and installed
        // entities depend on them; the name counts from 1, as people do.
        const std::string Object = "sensor" + std::to_string(i);
        const std::string Index = std::to_string(i);
        const std::string Value = "value_json.sensors[" + Index + "].valueNumber";
        // The bridge, the device, and the sensor's own value: a sensor in an
        // error state has none (null), and its entity is unavailable then.
        const nlohmann::ordered_json Availability = nlohmann::ordered_json::array(
            {{{"topic", Where.Topics.Bridge}},
             {{"topic", Where.Topics.Availability}},
             {{"topic", Where.Topics.State},
              {"value_template", "{{ 'online' if " + Value + " is not none else 'offline' }}"}}});
        nlohmann::ordered_json Config = {
            {"name", Gas + " (sensor " + std::to_string(i + 1) + ")"},
            {"unique_id", DeviceId + "_" + Object},
            {"state_topic", Where.Topics.State},
            {"value_template", "{{ " + Value + " }}"},
            {"json_attributes_topic", Where.Topics.State},
            {"json_attributes_template", "{{ {'status': value_json.sensors[" + Index +
                                             "].status, 'temperature': value_json.sensors[" + Index +
                                             "].temperatureValue, 'mV': value_json.sensors[" + Index +
                                             "].mVValue, 'gas': '" + Gas + "'} | tojson }}"},
            {"state_class", "measurement"},
            {"availability", Availability},
            {"availability_mode", "all"},
            {"device", DeviceInfo}};
        if (!Unit.empty())
            Config["unit_of_measurement"] = Unit;
        if (const std::string Class = DeviceClassFor(Gas, Unit); !Class.empty())
            Config["device_class"] = Class;
        Result.push_back(
            {Where.DiscoveryPrefix + "/sensor/" + DeviceId + "/" + Object + "/config", Config.dump(), true});
    }
    return Result;
}

std::vector<TOutgoingMessage> ProblemDiscoveryConfigs(const TDiscoveredDevice& Where, const TZelvoReading& Reading)
{
    const std::string DeviceId = DeviceIdOf(Where);
    std::vector<TOutgoingMessage> Result;
    for (int32_t i = 0; i < SensorCount; ++i) {
        const std::string Gas = Trimmed(Reading.Sensors[i].GasText());
        if (Gas.empty())
            continue;
        const std::string Object = "sensor" + std::to_string(i) + "_problem";
        const std::string Index = std::to_string(i);
        const nlohmann::ordered_json Config = {
            {"name", Gas + " (sensor " + std::to_string(i + 1) + ") problem"},
            {"unique_id", DeviceId + "_" + Object},
            {"state_topic", Where.Topics.State},
            {"value_template", "{{ 'ON' if value_json.sensors[" + Index + "].image == " + std::to_string(ImageStop) +
                                   " else 'OFF' }}"},
            {"json_attributes_topic", Where.Topics.State},
            {"json_attributes_template", "{{ {'status': value_json.sensors[" + Index + "].status} | tojson }}"},
            {"device_class", "problem"},
            {"availability",
             nlohmann::ordered_json::array({{{"topic", Where.Topics.Bridge}}, {{"topic", Where.Topics.Availability}}})},
            {"availability_mode", "all"},
            {"device", DeviceInfoOf(Where, Reading)}};
        Result.push_back(
            {Where.DiscoveryPrefix + "/binary_sensor/" + DeviceId + "/" + Object + "/config", Config.dump(), true});
    }
    return Result;
}

std::string MaintenanceKey(int32_t Sensor, const std::string& Kind)
{
    std::string Key = "sensor" + std::to_string(Sensor) + "_" + Kind;
    for (char& c : Key)
        if (c == '-')
            c = '_';
    return Key;
}

TOutgoingMessage OverdueDiscoveryConfig(const TDiscoveredDevice& Where, int32_t Sensor, const std::string& Kind)
{
    const std::string DeviceId = DeviceIdOf(Where);
    const std::string Key = MaintenanceKey(Sensor, Kind);
    const std::string Words = Kind == "calibration" ? "calibration" : "bump test";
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
    return {Where.DiscoveryPrefix + "/binary_sensor/" + DeviceId + "/" + Key + "_overdue/config", Config.dump(), true};
}

}  // namespace zelvo::mqtt
