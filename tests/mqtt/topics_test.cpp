/*
 * Tests the helpers that turn port paths and prefixes into MQTT topic levels, and the topic layout
 * for each device. They also check that invalid prefixes are rejected with a message naming the
 * reason. The Home Assistant discovery builders are tested as well: the device class chosen for a
 * gas and unit, the name, id and template of each fitted sensor's entity, and the problem binary
 * sensor built beside it.
 */
#include "device/zelvo_reading.h"
#include "mqtt/home_assistant.h"
#include "mqtt/topics.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelvo::mqtt {
namespace {

TEST(Topics, LineIdsAndPrefixesAreSafeTopicLevels)
{
    // The "/dev/" part is dropped from the port path.
    EXPECT_EQ(LineId("/dev/ttyUSB0"), "ttyUSB0");
    // Deeper paths keep their levels, joined by an underscore.
    EXPECT_EQ(LineId("/dev/pts/3"), "pts_3");
    // When a second, stable path is given, its last component becomes the id.
    EXPECT_EQ(LineId("/dev/ttyUSB1", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0"),
              "usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");
    // Wildcards, blanks and separators never reach a topic.
    EXPECT_EQ(TopicLevel("a+b#c/d e\x01"), "a_b_c_d_e_");
    // An empty level becomes "_", so a topic never gets an empty level.
    EXPECT_EQ(TopicLevel(""), "_");
    // A trailing slash is dropped.
    EXPECT_EQ(TopicPrefix("plant/zelvo/"), "plant/zelvo");
    // The leading slash is dropped and the space becomes "_"; the two-byte UTF-8 letter becomes
    // two underscores.
    EXPECT_EQ(TopicPrefix("/site 1/Kesselä"), "site_1/Kessel__");

    const TDeviceTopics T = DeviceTopics("zelvo", "ttyUSB0", 3);
    EXPECT_EQ(T.State, "zelvo/ttyUSB0/3/state");
    EXPECT_EQ(T.Availability, "zelvo/ttyUSB0/3/availability");
    // Bridge availability belongs to the line, with no address level, while the other topics sit
    // under the address.
    EXPECT_EQ(T.Bridge, "zelvo/ttyUSB0/availability");
    EXPECT_EQ(T.Journal, "zelvo/ttyUSB0/3/journal");
    EXPECT_EQ(LineJournalTopic("zelvo", "ttyUSB0"), "zelvo/ttyUSB0/journal");
    EXPECT_EQ(T.Maintenance, "zelvo/ttyUSB0/3/maintenance");
    EXPECT_EQ(MaintenanceKey(7, "calibration"), "sensor7_calibration");
}

TEST(Topics, PrefixesThatMqttForbidsOrThatAreNotOursAreRefusedWithTheReason)
{
    struct TCase {
        std::string Prefix, Reason;
    };
    // Each prefix must throw std::invalid_argument whose message contains the expected reason.
    for (const TCase& C : {TCase{"//", "empty"}, TCase{"", "empty"}, TCase{"plant/+", "wildcards"},
                           TCase{"plant/#", "wildcards"}, TCase{"$SYS", "'$'"}, TCase{"/$share/x", "'$'"},
                           TCase{"plant\nzelvo", "control"}, TCase{std::string("a\0b", 3), "control"},
                           TCase{"a\x7f", "control"}, TCase{"caf\xc3", "UTF-8"}, TCase{"\xc0\xaf", "UTF-8"},
                           TCase{"\xed\xa0\x80", "UTF-8"}, TCase{std::string(1025, 'a'), "too long"}}) {
        try {
            TopicPrefix(C.Prefix);
            // Reached only if no exception was thrown.
            ADD_FAILURE() << "took " << C.Prefix;
        } catch (const std::invalid_argument& Error) {
            EXPECT_NE(std::string(Error.what()).find(C.Reason), std::string::npos) << Error.what();
        }
    }
}

TEST(HomeAssistant, DeviceClassesWhereOneFits)
{
    EXPECT_EQ(DeviceClassFor("CO2", "ppm"), "carbon_dioxide");
    EXPECT_EQ(DeviceClassFor("CO", "ppm"), "carbon_monoxide");
    EXPECT_EQ(DeviceClassFor("Temp.", "C"), "temperature");
    EXPECT_EQ(HomeAssistantUnit("C"), "°C");
    // With units that fit no class, an empty string is returned.
    EXPECT_EQ(DeviceClassFor("O2", "Vol %"), "");
    EXPECT_EQ(DeviceClassFor("CO2", "Vol %"), "");  // HA's class measures ppm
    EXPECT_EQ(DeviceClassFor("H2S", "ppm"), "");
}

// Entities are named for people (sensors 1 to 8), while their ids, topics
// and the state's array index keep counting from 0, so that installations
// keep their entities.
TEST(HomeAssistant, SensorsAreNamedFromOneWithIdsAndIndexFromZero)
{
    TZelvoReading Reading;
    Reading.Sensors[0].Gas = 1;  // O2 in Vol %
    Reading.Sensors[0].Unit = 3;
    Reading.Sensors[7].Gas = 22;  // Temp. in C
    Reading.Sensors[7].Unit = 1;
    const TDiscoveredDevice Where{"homeassistant", "ttyUSB0", 3, DeviceTopics("zelvo", "ttyUSB0", 3)};
    const auto Configs = DiscoveryConfigs(Where, Reading);
    ASSERT_EQ(Configs.size(), 2u);  // only fitted sensors
    struct TCase {
        std::string Topic, Name, UniqueId, Template;
    };
    // Expected in the order of the sensor index, since the configs are compared by position.
    const TCase Cases[] = {
        {"homeassistant/sensor/zelvo_ttyUSB0_3/sensor0/config", "O2 (sensor 1)", "zelvo_ttyUSB0_3_sensor0",
         "{{ value_json.sensors[0].valueNumber }}"},
        {"homeassistant/sensor/zelvo_ttyUSB0_3/sensor7/config", "Temp. (sensor 8)", "zelvo_ttyUSB0_3_sensor7",
         "{{ value_json.sensors[7].valueNumber }}"}};
    for (size_t i = 0; i < Configs.size(); ++i) {
        const auto Config = nlohmann::json::parse(Configs[i].Payload);
        EXPECT_EQ(Configs[i].Topic, Cases[i].Topic);
        EXPECT_EQ(Config["name"], Cases[i].Name);
        EXPECT_EQ(Config["unique_id"], Cases[i].UniqueId);
        EXPECT_EQ(Config["value_template"], Cases[i].Template);
    }
}

// A problem binary sensor per fitted sensor, on while the sensor has no
// reading (an error or the unknown status), beside the value's entity.
TEST(HomeAssistant, EachFittedSensorHasAProblemBinarySensor)
{
    TZelvoReading Reading;
    Reading.Sensors[2].Gas = 5;  // CO2 in ppm
    Reading.Sensors[2].Unit = 2;
    const TDiscoveredDevice Where{"homeassistant", "ttyUSB0", 3, DeviceTopics("zelvo", "ttyUSB0", 3)};
    const auto Configs = ProblemConfigs(Where, Reading);
    ASSERT_EQ(Configs.size(), 1u);
    EXPECT_EQ(Configs[0].Topic, "homeassistant/binary_sensor/zelvo_ttyUSB0_3/sensor2_problem/config");
    // The config must be published as retained.
    EXPECT_TRUE(Configs[0].Retain);
    const auto Config = nlohmann::json::parse(Configs[0].Payload);
    EXPECT_EQ(Config["name"], "CO2 (sensor 3) problem");
    EXPECT_EQ(Config["device_class"], "problem");
    EXPECT_EQ(Config["state_topic"], "zelvo/ttyUSB0/3/state");
    // The template switches the problem sensor on while the sensor's numeric value is null.
    EXPECT_EQ(Config["value_template"], "{{ 'ON' if value_json.sensors[2].valueNumber is none else 'OFF' }}");
    // The same device as the value's entity.
    EXPECT_EQ(Config["device"], nlohmann::json::parse(DiscoveryConfigs(Where, Reading)[0].Payload)["device"]);
}

}  // namespace
}  // namespace zelvo::mqtt
