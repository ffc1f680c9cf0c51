// What the bridge tells Home Assistant about a device and its sensors: the
// device's availability from its judge, and each sensor entity's own
// availability, so that hung values or a sensor without a reading never show
// as current.

#include "device/zelvo_reading.h"
#include "mqtt/home_assistant.h"
#include "mqtt/reading_payload.h"
#include "mqtt/topics.h"
#include "session/freshness_judge.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

namespace zelvo::mqtt {
namespace {

using namespace std::chrono_literals;
using TSteady = std::chrono::steady_clock;

// Builds a host time whose steady part lies Seconds past the clock's epoch and whose wall part
// grows by one per 86400 seconds from a fixed base. Both parts of At(n) move together, so a case
// can feed an image time and a host time taken from the same second.
THostTime At(int Seconds)
{
    return {TSteady::time_point(std::chrono::seconds(Seconds)), 46000.5 + Seconds / 86400.0};
}

// Each case feeds a fresh judge and then asks for a verdict at second Now. nullopt means no
// verdict, true means online and false means offline. The image read at 0 gives online at 1 s and
// offline at 11 s. One failed read after it leaves the verdict open. Three failed reads in a row
// give offline, with or without an earlier image.
TEST(DeviceAvailability, OnlineOnlyWhileTheDataAreLive)
{
    struct TCase {
        const char* Name;
        void (*Feed)(TFreshnessJudge&);
        int Now;
        std::optional<bool> Online;
    };
    const TCase Cases[] = {
        {"never read", [](TFreshnessJudge&) {}, 0, std::nullopt},
        {"live", [](TFreshnessJudge& J) { J.ImageRead(At(0).Wall, 1, At(0)); }, 1, true},
        {"stale: a hung measuring unit", [](TFreshnessJudge& J) { J.ImageRead(At(0).Wall, 1, At(0)); }, 11, false},
        {"one failed read is no outage",
         [](TFreshnessJudge& J) {
             J.ImageRead(At(0).Wall, 1, At(0));
             J.ReadFailed(At(1), rezidiz::srNone);
         },
         1, std::nullopt},
        {"lost",
         [](TFreshnessJudge& J) {
             J.ImageRead(At(0).Wall, 1, At(0));
             for (int i = 1; i <= 3; ++i)
                 J.ReadFailed(At(i), rezidiz::srNone);
         },
         3, false},
        {"never answered, lost",
         [](TFreshnessJudge& J) {
             for (int i = 1; i <= 3; ++i)
                 J.ReadFailed(At(i), rezidiz::srNone);
         },
         3, false},
    };
    for (const TCase& Case : Cases) {
        TFreshnessJudge Judge;
        Case.Feed(Judge);
        EXPECT_EQ(DeviceAvailable(Judge, At(Case.Now).Steady), Case.Online) << Case.Name;
    }
}

TEST(HomeAssistant, ASensorEntityIsUnavailableWhileItsValueIsNoReading)
{
    TZelvoReading Reading;
    Reading.Sensors[0].Gas = 5;  // CO2
    Reading.Sensors[0].Unit = 2;  // ppm
    const TDeviceTopics Topics = DeviceTopics("zelvo", "ttyUSB0", 3);
    // DiscoveryConfigs yields one config for this one fitted sensor. Mode "all" shows the entity
    // only while every listed topic says online: the bridge, the device, and the state topic. The
    // state topic's template answers offline whenever this sensor's valueNumber is null.
    const auto Configs = DiscoveryConfigs({"homeassistant", "ttyUSB0", 3, Topics}, Reading);
    ASSERT_EQ(Configs.size(), 1u);
    const auto Config = nlohmann::json::parse(Configs[0].Payload);
    EXPECT_EQ(Config["availability_mode"], "all");
    const auto& Availability = Config["availability"];
    ASSERT_EQ(Availability.size(), 3u);
    EXPECT_EQ(Availability[0]["topic"], Topics.Bridge);
    EXPECT_EQ(Availability[1]["topic"], Topics.Availability);
    EXPECT_EQ(Availability[2]["topic"], Topics.State);
    EXPECT_EQ(Availability[2]["value_template"],
              "{{ 'online' if value_json.sensors[0].valueNumber is not none else 'offline' }}");
    EXPECT_EQ(Config["value_template"], "{{ value_json.sensors[0].valueNumber }}");
}

}  // namespace
}  // namespace zelvo::mqtt
