#include "mqtt/home_assistant.h"
#include "mqtt/topics.h"

#include <gtest/gtest.h>

namespace zelvo::mqtt {
namespace {

TEST(Topics, LineIdsAndPrefixesAreSafeTopicLevels)
{
    EXPECT_EQ(LineId("/dev/ttyUSB0"), "ttyUSB0");
    EXPECT_EQ(LineId("/dev/pts/3"), "pts_3");
    EXPECT_EQ(LineId("/dev/ttyUSB1", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0"),
              "usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");
    // Wildcards, blanks and separators never reach a topic.
    EXPECT_EQ(TopicLevel("a+b#c/d e\x01"), "a_b_c_d_e_");
    EXPECT_EQ(TopicLevel(""), "_");
    EXPECT_EQ(TopicPrefix("plant/zelvo/"), "plant/zelvo");
    EXPECT_EQ(TopicPrefix("/site 1/Kesselä"), "site_1/Kessel__");

    const TDeviceTopics T = DeviceTopics("zelvo", "ttyUSB0", 3);
    EXPECT_EQ(T.State, "zelvo/ttyUSB0/3/state");
    EXPECT_EQ(T.Availability, "zelvo/ttyUSB0/3/availability");
    EXPECT_EQ(T.Bridge, "zelvo/ttyUSB0/availability");
}

TEST(Topics, PrefixesThatMqttForbidsOrThatAreNotOursAreRefusedWithTheReason)
{
    struct TCase {
        std::string Prefix, Reason;
    };
    for (const TCase& C : {TCase{"//", "empty"}, TCase{"", "empty"}, TCase{"plant/+", "wildcards"},
                           TCase{"plant/#", "wildcards"}, TCase{"$SYS", "'$'"}, TCase{"/$share/x", "'$'"},
                           TCase{"plant\nzelvo", "control"}, TCase{std::string("a\0b", 3), "control"},
                           TCase{"a\x7f", "control"}, TCase{"caf\xc3", "UTF-8"}, TCase{"\xc0\xaf", "UTF-8"},
                           TCase{"\xed\xa0\x80", "UTF-8"}, TCase{std::string(1025, 'a'), "too long"}}) {
        try {
            TopicPrefix(C.Prefix);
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
    EXPECT_EQ(DeviceClassFor("O2", "Vol %"), "");
    EXPECT_EQ(DeviceClassFor("CO2", "Vol %"), "");  // HA's class measures ppm
    EXPECT_EQ(DeviceClassFor("H2S", "ppm"), "");
}

}  // namespace
}  // namespace zelvo::mqtt
