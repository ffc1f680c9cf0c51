// The discovery payloads against what Home Assistant documents for MQTT
// discovery: only keys its sensor and binary sensor platforms take, device
// classes only with units those classes take, state classes, ids, expiry;
// and every template rendered by a real Jinja (Debian's python3-jinja2,
// the engine Home Assistant uses) against a real state payload.

#include "device/register_map.h"
#include "device/zelvo_reading.h"
#include "device/zelvo_texts.h"
#include "mqtt/home_assistant.h"
#include "mqtt/reading_payload.h"
#include "session/poll_read.h"
#include "support/program_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <map>
#include <regex>
#include <set>

namespace zelvo::mqtt {
namespace {

using nlohmann::json;

const TDeviceTopics Topics = DeviceTopics("zelvo", "ttyUSB0", 3);
// The last field, 12, is the expiry that every config must carry as expire_after.
const TDiscoveredDevice Where{"homeassistant", "ttyUSB0", 3, Topics, 12};

// Keys of Home Assistant's MQTT sensor and binary sensor schemas (its MQTT
// integration documentation); any other key makes it refuse the config.
const std::set<std::string> CommonKeys{
    "availability", "availability_mode", "availability_template", "availability_topic", "device", "device_class",
    "enabled_by_default", "encoding", "entity_category", "expire_after", "force_update", "icon",
    "json_attributes_template", "json_attributes_topic", "name", "object_id", "payload_available",
    "payload_not_available", "qos", "state_topic", "unique_id", "value_template"};
// Keys allowed only for a sensor, on top of CommonKeys. A binary sensor config may add just
// BinarySensorOnlyKeys.
const std::set<std::string> SensorOnlyKeys{"last_reset_value_template", "state_class", "suggested_display_precision",
                                           "unit_of_measurement"};
const std::set<std::string> BinarySensorOnlyKeys{"off_delay", "payload_off", "payload_on"};

// The units each device class we use takes (sensor device classes).
const std::map<std::string, std::set<std::string>> UnitsOfClass{
    {"temperature", {"\u00B0C", "\u00B0F", "K"}},
    {"pressure", {"cbar", "bar", "hPa", "inHg", "kPa", "mbar", "Pa", "psi", "mmHg"}},
    {"carbon_dioxide", {"ppm"}},
    {"carbon_monoxide", {"ppm"}},
};
// Any device_class on a binary sensor config must come from this set.
const std::set<std::string> BinarySensorClasses{
    "battery", "battery_charging", "carbon_monoxide", "cold", "connectivity", "door", "garage_door", "gas", "heat",
    "light", "lock", "moisture", "motion", "moving", "occupancy", "opening", "plug", "power", "presence", "problem",
    "running", "safety", "smoke", "sound", "tamper", "update", "vibration", "window"};
const std::set<std::string> StateClasses{"measurement", "total", "total_increasing"};

// A reading with one sensor of every gas and unit pair the device can name.
std::vector<TZelvoReading> EveryGasAndUnit()
{
    // Gas index 0 is left out. Every other gas is paired with every unit, one reading per pair and
    // always in sensor 0.
    std::vector<TZelvoReading> Result;
    for (size_t Gas = 1; Gas < GasNames.size(); ++Gas)
        for (size_t Unit = 0; Unit < UnitNames.size(); ++Unit) {
            TZelvoReading Reading;
            Reading.Sensors[0].Gas = uint8_t(Gas);
            Reading.Sensors[0].Unit = uint8_t(Unit);
            // This is the same status the template test marks as measuring, so each reading looks
            // like a live value.
            Reading.Sensors[0].Status = 0x0F;
            Result.push_back(Reading);
        }
    return Result;
}

// Checks each message of every gas and unit pair. It must be retained and have a well-formed
// topic, unique per entity. Its keys must be allowed for its platform, and its unique_id must use
// only letters, digits, '_' or '-' and be unique. Its state topic, expiry and "all" availability
// are fixed, and the device identifiers are non-empty.
TEST(HomeAssistantRules, EveryConfigIsOneHomeAssistantTakesWithoutWarning)
{
    const std::regex Id("[a-zA-Z0-9_-]+");
    // Group 1 is the platform, which decides below which key set and class rules apply. Groups 2
    // and 3 are the node and object ids.
    const std::regex ConfigTopic("homeassistant/(sensor|binary_sensor)/([a-zA-Z0-9_-]+)/([a-zA-Z0-9_-]+)/config");
    for (const TZelvoReading& Reading : EveryGasAndUnit()) {
        const std::string Pair = Reading.Sensors[0].GasText() + " in '" + Reading.Sensors[0].UnitText() + "'";
        std::set<std::string> UniqueIds, ConfigTopics;
        for (const TOutgoingMessage& Message : DeviceDiscovery(Where, Reading)) {
            SCOPED_TRACE(Pair + ": " + Message.Topic);
            EXPECT_TRUE(Message.Retain);
            std::smatch Parts;
            ASSERT_TRUE(std::regex_match(Message.Topic, Parts, ConfigTopic));
            EXPECT_TRUE(ConfigTopics.insert(Message.Topic).second) << "one config per entity";
            const bool Binary = Parts[1] == "binary_sensor";
            const json Config = json::parse(Message.Payload);
            for (const auto& [Key, Value] : Config.items())
                EXPECT_TRUE(CommonKeys.contains(Key) || (Binary ? BinarySensorOnlyKeys : SensorOnlyKeys).contains(Key))
                    << Key;
            const std::string UniqueId = Config["unique_id"].get<std::string>();
            EXPECT_TRUE(std::regex_match(UniqueId, Id));
            EXPECT_TRUE(UniqueIds.insert(UniqueId).second) << UniqueId;
            EXPECT_EQ(Config["state_topic"], Topics.State);
            EXPECT_EQ(Config["expire_after"], 12);
            EXPECT_TRUE(Config["availability_mode"] == "all");
            for (const json& Entry : Config["availability"])
                EXPECT_TRUE(Entry.contains("topic"));
            EXPECT_FALSE(Config["device"]["identifiers"].empty());
            if (Binary) {
                if (Config.contains("device_class")) {
                    EXPECT_TRUE(BinarySensorClasses.contains(Config["device_class"].get<std::string>()))
                        << Config["device_class"];
                }
                continue;
            }
            // A sensor: a measurement, with a unit when the device names one,
            // and a class only where that class takes the unit.
            EXPECT_TRUE(StateClasses.contains(Config["state_class"].get<std::string>()));
            const std::string Unit = Config.value("unit_of_measurement", "");
            // A unit text of one space is how the reading names no unit. Then the config must
            // carry no unit_of_measurement, and otherwise it must carry one.
            EXPECT_EQ(Unit.empty(), Reading.Sensors[0].UnitText() == " ");
            // A class with no entry in UnitsOfClass fails here, as does a class whose allowed
            // units lack this unit.
            if (Config.contains("device_class")) {
                const auto Class = UnitsOfClass.find(Config["device_class"].get<std::string>());
                ASSERT_NE(Class, UnitsOfClass.end()) << Config["device_class"];
                EXPECT_TRUE(Class->second.contains(Unit)) << Unit;
            }
        }
        // Each reading fits one sensor, so it yields exactly eleven configs.
        EXPECT_EQ(ConfigTopics.size(), 1u + 1u + 9u);  // value, problem, relays 0-8
    }
}

// Only these gas and unit pairs get a class. CO2 in "Vol %" gets none, since carbon_dioxide takes
// only ppm. An empty expected string means no class.
TEST(HomeAssistantRules, CarbonMonoxideAndDioxideInPpmHaveTheirClassesAndNoOtherGasDoes)
{
    struct TCase {
        const char* Gas;
        const char* Unit;
        const char* Class;
    } const Cases[] = {
        {"CO2", "ppm", "carbon_dioxide"}, {"CO", "ppm", "carbon_monoxide"}, {"CO2", "Vol %", ""},
        {"H2S", "ppm", ""},              {"CH4", "mg/l", ""},              {"NH3", "ppm", ""},
        {"Temp.", "C", "temperature"},    {"O2", "mBar", "pressure"},       {"H2", "dl/h", ""},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(DeviceClassFor(Case.Gas, Case.Unit), Case.Class) << Case.Gas << " " << Case.Unit;
}

// Only this prefix and line with a bare decimal address from 0-255 and no leading zero count,
// followed by an object id and "config". "_5_3" belongs to a line named ttyUSB0_5. "05", "300", a
// missing object id and another prefix all give nullopt.
TEST(HomeAssistantRules, DiscoveryTopicsOfThisLineNameTheirAddress)
{
    struct TCase {
        const char* Topic;
        std::optional<uint8_t> Address;
    } const Cases[] = {
        {"homeassistant/sensor/zelvo_ttyUSB0_5/sensor1/config", 5},
        {"homeassistant/binary_sensor/zelvo_ttyUSB0_247/relay3/config", 247},
        {"homeassistant/sensor/zelvo_ttyUSB0_5_3/sensor1/config", std::nullopt},  // line ttyUSB0_5
        {"homeassistant/sensor/zelvo_ttyUSB1_5/sensor1/config", std::nullopt},
        {"homeassistant/sensor/zelvo_ttyUSB0_05/sensor1/config", std::nullopt},
        {"homeassistant/sensor/zelvo_ttyUSB0_300/sensor1/config", std::nullopt},
        {"homeassistant/sensor/zelvo_ttyUSB0_5/config", std::nullopt},
        {"other/sensor/zelvo_ttyUSB0_5/sensor1/config", std::nullopt},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(DiscoveredAddress("homeassistant", "ttyUSB0", Case.Topic), Case.Address) << Case.Topic;
}

const char* const Python = "/usr/bin/python3";

// Renders each template with Jinja as Home Assistant does for MQTT
// (value and value_json from Payload); the results in order.
std::vector<std::string> Rendered(const std::vector<std::string>& Templates, const std::string& Payload)
{
    // StrictUndefined makes a template that names a missing field raise an error. That error
    // becomes a non-zero exit instead of an empty render. The payload is passed both raw as value
    // and parsed as value_json.
    const char* const Script = R"(
import json, sys, jinja2
job = json.load(sys.stdin)
env = jinja2.Environment(undefined=jinja2.StrictUndefined)
payload = job["payload"]
print(json.dumps([env.from_string(t).render(value=payload, value_json=json.loads(payload)) for t in job["templates"]]))
)";
    testsupport::TChildOptions Options;
    // Templates and payload travel as one JSON document on standard input, so no quoting on the
    // command line is needed.
    Options.Input = json{{"templates", Templates}, {"payload", Payload}}.dump();
    const auto Run = testsupport::RunProgram(Python, {"-c", Script}, std::chrono::seconds(20), Options);
    if (Run.ExitCode != 0)
        throw std::runtime_error("jinja failed: " + Run.Err);
    // The script prints one JSON list, in the order of Templates.
    return json::parse(Run.Out).get<std::vector<std::string>>();
}

bool JinjaAvailable()
{
    // Both the interpreter and the jinja2 module must be present. Otherwise the template tests
    // skip instead of failing.
    return ::access(Python, X_OK) == 0 &&
           testsupport::RunProgram(Python, {"-c", "import jinja2"}, std::chrono::seconds(20)).ExitCode == 0;
}

TEST(HomeAssistantTemplates, EveryTemplateRendersWhatItShould)
{
    if (!JinjaAvailable())
        GTEST_SKIP() << "python3-jinja2 is not installed";
    TPollRead Read;
    Read.Address = 3;
    Read.Outcome.Ok = true;
    Read.Count = SensorRegisterCount;
    TZelvoReading Reading;
    Reading.Address = 3;
    // Bits 0 and 8 are set, so relay0 and relay8 render ON and relay1 renders OFF.
    Reading.Relays = 0b100000001;
    Reading.Sensors[0] = {0x0F, 412.5f, 0, 24.5f, 11.5f, 2, 5};  // CO2 in ppm, measuring
    Reading.Sensors[1] = {0x48, 0, 0, 20, 0, 3, 1};                // O2, thermocouple break
    Read.Reading = Reading;
    // The real state payload that every template below is rendered against.
    const std::string Payload = ReadingPayload(Read);

    std::vector<std::string> Templates, Expected;
    const auto Expect = [&](const std::string& Template, const std::string& Result) {
        Templates.push_back(Template);
        Expected.push_back(Result);
    };
    // Expected renders by config topic. Sensor 1 has no reading, so its null valueNumber renders
    // as Python's None. Its problem sensor is ON while sensor 0's is OFF.
    const std::map<std::string, std::string> Values{
        {"homeassistant/sensor/zelvo_ttyUSB0_3/sensor0/config", "412.5"},
        {"homeassistant/sensor/zelvo_ttyUSB0_3/sensor1/config", "None"},
        {"homeassistant/binary_sensor/zelvo_ttyUSB0_3/sensor0_problem/config", "OFF"},
        {"homeassistant/binary_sensor/zelvo_ttyUSB0_3/sensor1_problem/config", "ON"},
        {"homeassistant/binary_sensor/zelvo_ttyUSB0_3/relay0/config", "ON"},
        {"homeassistant/binary_sensor/zelvo_ttyUSB0_3/relay1/config", "OFF"},
        {"homeassistant/binary_sensor/zelvo_ttyUSB0_3/relay8/config", "ON"},
    };
    std::vector<std::string> Attributes;
    for (const TOutgoingMessage& Message : DeviceDiscovery(Where, Reading)) {
        const json Config = json::parse(Message.Payload);
        if (const auto It = Values.find(Message.Topic); It != Values.end())
            Expect(Config["value_template"].get<std::string>(), It->second);
        if (Config.contains("json_attributes_template"))
            Attributes.push_back(Config["json_attributes_template"].get<std::string>());
        // Only the value configs of the two fitted sensors carry a state-topic availability
        // template. Sensor 0 has a value and must render online, and sensor 1 must render offline.
        for (const json& Entry : Config["availability"])
            if (Entry.contains("value_template"))
                Expect(Entry["value_template"].get<std::string>(), Message.Topic.ends_with("sensor0/config") ? "online" : "offline");
    }
    // The Values entries plus those two availability templates. A config that lost a template
    // would make the counts differ.
    ASSERT_EQ(Templates.size(), Values.size() + 2);
    EXPECT_EQ(Rendered(Templates, Payload), Expected);

    ASSERT_EQ(Attributes.size(), 2u);
    // The first attributes template is assumed to be sensor 0's CO2 entity. It must render a JSON
    // object with the gas, a status of OK and the sensor's temperature.
    const json Co2 = json::parse(Rendered({Attributes[0]}, Payload)[0]);
    EXPECT_EQ(Co2["gas"], "CO2");
    EXPECT_EQ(Co2["status"], "OK");
    EXPECT_EQ(Co2["temperature"], 24.5);
}

TEST(HomeAssistantTemplates, QuotedTextStaysOneLiteral)
{
    if (!JinjaAvailable())
        GTEST_SKIP() << "python3-jinja2 is not installed";
    // Texts with quotes, a backslash, a newline, Jinja delimiters and a non-ASCII character.
    // TemplateString must turn each into one literal that renders back unchanged.
    const std::vector<std::string> Texts{"CO2", "it's", "back\\slash", "two\nlines", "}} {% raw %} {{", "\"q\"",
                                         "\u00B0C"};
    std::vector<std::string> Templates;
    for (const std::string& Text : Texts)
        Templates.push_back("{{ " + TemplateString(Text) + " }}");
    // The templates never read the payload, so an empty object is enough.
    EXPECT_EQ(Rendered(Templates, "{}"), Texts);
}

}  // namespace
}  // namespace zelvo::mqtt
