// The line's metric families from a snapshot: what a live device exports
// with which labels, and that nothing it reported is exported once its data
// are not live, while the series that say why stay.

#include "metric_lookup.h"
#include "metrics/exposition.h"
#include "metrics/line_families.h"
#include "metrics/process_metrics.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

namespace zelvo::metrics {
namespace {

using test::Samples;
using test::Value;
using TSteady = std::chrono::steady_clock;

// Host time at Seconds on a zero steady clock, with a wall time in days: 46000.5 plus one 86400th
// per second, so At(1) is 46000.5 + 1/86400.
THostTime At(int Seconds)
{
    return {TSteady::time_point(std::chrono::seconds(Seconds)), 46000.5 + Seconds / 86400.0};
}

// Flags as the device sends them.
constexpr uint8_t Measuring = 0x0F;
constexpr uint8_t ThermocoupleBreak = 0x48;

// Every channel gets the same temperature, 24.5, and signal, 11.5 mV, which later checks expect as
// 24.5 °C and 0.0115 V.
TZelvoSensorReading Sensor(uint8_t Gas, uint8_t Unit, uint8_t Status, float Value)
{
    TZelvoSensorReading Result;
    Result.Gas = Gas;
    Result.Unit = Unit;
    Result.Status = Status;
    Result.Value = Value;
    Result.Temperature = 24.5f;
    Result.MilliVolts = 11.5f;
    return Result;
}

// Retries is the number of attempts and Reply is the last of them, so {invalid frame, normal
// reply} gives two attempts ending in a normal reply. Outcomes must not be empty, since back() is
// read.
rezidiz::TTransactionInfo Exchange(std::vector<rezidiz::TServerReply> Outcomes)
{
    rezidiz::TTransactionInfo Info;
    Info.Retries = uint32_t(Outcomes.size());
    Info.Reply = Outcomes.back();
    Info.Outcomes = std::move(Outcomes);
    return Info;
}

class LineFamilies : public ::testing::Test {
protected:
    // Device 3 with channels 0, 1, 6 and 7 filled. Exported sensor labels count from 1, so these
    // appear as sensors 1, 2, 7 and 8.
    LineFamilies()
    {
        TZelvoReading Reading;
        Reading.Address = 3;
        Reading.Type = mdtV6;
        Reading.DataSetTime = At(0).Wall - 1.0 / 86400.0;  // a second before it was read
        Reading.Flow = 120;
        // Bits 0, 2 and 8 are set, so relays 0, 2 and 8 are on.
        Reading.Relays = 0b100000101;
        // Only timer 1 is set.
        Reading.Timers = 0b10;
        Reading.Sensors[0] = Sensor(1, 3, Measuring, 20.9f);          // O2 in Vol %
        Reading.Sensors[1] = Sensor(5, 2, Measuring, 412);            // CO2 in ppm
        Reading.Sensors[6] = Sensor(6, 2, ThermocoupleBreak, 0);      // H2: no reading
        Reading.Sensors[7] = Sensor(22, 1, Measuring, 21.5f);         // temperature in C
        Device.Address = 3;
        Device.Reading = Reading;
        Device.LastGoodRead = std::chrono::system_clock::time_point(std::chrono::seconds(1766000000));
        // The data set is recorded as read at At(0); a later Collect sees it aged by the seconds
        // since then.
        Device.Figures.Freshness.ImageRead(Reading.DataSetTime, 7, At(0));
        // One exchange under function 3 that needed a retry: a damaged frame, then a normal reply.
        Device.Figures.Counters.Count(Exchange({rezidiz::srInvalidFrame, rezidiz::srNormalReply}), 3);
    }

    TMetricSet Collect(int NowSeconds) const
    {
        // An open line at /dev/ttyUSB0 holding a copy of Device, so a test changes Device before
        // calling Collect.
        TLineSnapshot Line{"/dev/ttyUSB0", TLineState::Open, {std::make_shared<TDeviceSnapshot>(Device)}};
        TMetricSet Set;
        CollectLine(Line, At(NowSeconds), Set);
        return Set;
    }

    TDeviceSnapshot Device;
};

TEST_F(LineFamilies, ALiveDeviceExportsItsReadingsWithTheirLabels)
{
    const TMetricSet Set = Collect(1);
    const auto Co2 = Samples(Set, "zelvo_sensor_value", {{"sensor", "2"}});
    ASSERT_EQ(Co2.size(), 1u);
    // Labels come in a fixed order: line, address, sensor, gas, unit.
    EXPECT_EQ(Co2[0].Labels, (TLabels{{"line", "/dev/ttyUSB0"}, {"address", "3"}, {"sensor", "2"}, {"gas", "CO2"},
                                      {"unit", "ppm"}}));
    EXPECT_EQ(Co2[0].Value, 412);
    // Compared against 20.9f because the float reading is exported as its double value.
    EXPECT_EQ(Value(Set, "zelvo_sensor_value", {{"sensor", "1"}, {"gas", "O2"}, {"unit", "Vol %"}}), 20.9f);
    EXPECT_EQ(Value(Set, "zelvo_sensor_value", {{"sensor", "8"}, {"unit", "\u00B0C"}}), 21.5f);
    // A sensor in an error state has no value, only its status; a channel
    // without a sensor has nothing.
    EXPECT_TRUE(Samples(Set, "zelvo_sensor_value", {{"sensor", "7"}}).empty());
    // Sensor 7 has only status series: thermocouple_break is 1 and ok is 0.
    EXPECT_EQ(Value(Set, "zelvo_sensor_status", {{"sensor", "7"}, {"status", "thermocouple_break"}}), 1);
    EXPECT_EQ(Value(Set, "zelvo_sensor_status", {{"sensor", "7"}, {"status", "ok"}}), 0);
    // Sensor 2 has seven status series, with ok set.
    EXPECT_EQ(Samples(Set, "zelvo_sensor_status", {{"sensor", "2"}}).size(), 7u);
    EXPECT_EQ(Value(Set, "zelvo_sensor_status", {{"sensor", "2"}, {"status", "ok"}}), 1);
    EXPECT_TRUE(Samples(Set, "zelvo_sensor_status", {{"sensor", "3"}}).empty());
    EXPECT_EQ(Value(Set, "zelvo_sensor_temperature_celsius", {{"sensor", "2"}}), 24.5);
    // The 11.5 mV signal is exported in volts.
    EXPECT_DOUBLE_EQ(*Value(Set, "zelvo_sensor_signal_volts", {{"sensor", "2"}}), 0.0115);

    EXPECT_EQ(Value(Set, "zelvo_device_flow"), 120);
    const std::pair<const char*, int> Relays[] = {{"0", 1}, {"1", 0}, {"2", 1}, {"8", 1}};
    for (const auto& [Relay, Bit] : Relays)
        EXPECT_EQ(Value(Set, "zelvo_device_relay", {{"relay", Relay}}), Bit) << Relay;
    // All nine relays and all eight timers are exported, with those that are off as 0.
    EXPECT_EQ(Samples(Set, "zelvo_device_relay").size(), 9u);
    EXPECT_EQ(Value(Set, "zelvo_device_timer", {{"timer", "1"}}), 1);
    EXPECT_EQ(Samples(Set, "zelvo_device_timer").size(), 8u);

    EXPECT_EQ(Value(Set, "zelvo_device_freshness", {{"state", "live"}}), 1);
    // Six freshness series are exported, and live is the one checked as set.
    EXPECT_EQ(Samples(Set, "zelvo_device_freshness").size(), 6u);
    EXPECT_EQ(Value(Set, "zelvo_device_link", {{"state", "ok"}}), 1);
    // The data set is one second older than At(0) and is collected at At(1), so it is two seconds
    // old.
    EXPECT_NEAR(*Value(Set, "zelvo_device_data_age_seconds"), 2.0, 1e-3);
    // The last good read, as seconds since the epoch.
    EXPECT_EQ(Value(Set, "zelvo_device_last_good_read_timestamp_seconds"), 1766000000);
    EXPECT_EQ(Value(Set, "zelvo_device_info", {{"generation", "Zelvo-Protokoll 1"}}), 1);
    EXPECT_EQ(Value(Set, "zelvo_line_state", {{"line", "/dev/ttyUSB0"}, {"state", "open"}}), 1);
    EXPECT_EQ(Value(Set, "zelvo_line_state", {{"state", "lost"}}), 0);

    // The damaged reply a retry hid is counted.
    EXPECT_EQ(Value(Set, "zelvo_link_requests_total", {{"function", "3"}}), 2);
    // Each attempt is counted once by its outcome, so the damaged reply counts, and outcomes never
    // seen show as 0.
    EXPECT_EQ(Value(Set, "zelvo_link_outcomes_total", {{"outcome", "damaged"}}), 1);
    EXPECT_EQ(Value(Set, "zelvo_link_outcomes_total", {{"outcome", "normal"}}), 1);
    EXPECT_EQ(Value(Set, "zelvo_link_outcomes_total", {{"outcome", "timeout"}}), 0);
}

TEST_F(LineFamilies, NothingTheDeviceReportedIsExportedOnceItsDataAreNotLive)
{
    // Each case names the freshness state it expects, when to collect, and how to change the
    // freshness judge first.
    struct TCase {
        const char* State;
        int Now;
        std::function<void(TFreshnessJudge&)> Change;
    } const Cases[] = {
        {"stale", 15, [](TFreshnessJudge&) {}},  // answers, data set unchanged beyond 10 s
        {"unconfirmed", 2, [](TFreshnessJudge& J) { J.ReadFailed(At(1), rezidiz::srNone); }},
        {"no-link", 4,
         [](TFreshnessJudge& J) {
             // Three failed reads at 1, 2 and 3 s, collected at 4 s, give no-link, whereas one
             // failed read at 1 s gives unconfirmed.
             for (int i = 1; i <= 3; ++i)
                 J.ReadFailed(At(i), rezidiz::srNone);
         }},
        {"unknown", 2, [](TFreshnessJudge& J) { J.LinkOpened(); }},  // the line opened again
    };
    for (const TCase& Case : Cases) {
        // Device is restored after each case, so one case's change can't carry into the next.
        const TDeviceSnapshot Kept = Device;
        Case.Change(Device.Figures.Freshness);
        const TMetricSet Set = Collect(Case.Now);
        Device = Kept;
        for (const char* Gone : {"zelvo_sensor_value", "zelvo_sensor_status", "zelvo_sensor_temperature_celsius",
                                 "zelvo_sensor_signal_volts", "zelvo_device_flow", "zelvo_device_relay",
                                 "zelvo_device_timer"})
            EXPECT_TRUE(Samples(Set, Gone).empty()) << Case.State << ": " << Gone;
        EXPECT_EQ(Value(Set, "zelvo_device_freshness", {{"state", Case.State}}), 1) << Case.State;
        // Data age, last good read and request counters stay in every state.
        EXPECT_TRUE(Value(Set, "zelvo_device_data_age_seconds")) << Case.State;
        EXPECT_TRUE(Value(Set, "zelvo_device_last_good_read_timestamp_seconds")) << Case.State;
        EXPECT_EQ(Value(Set, "zelvo_link_requests_total", {{"function", "3"}}), 2) << Case.State;
    }
}

TEST_F(LineFamilies, ADeviceNeverReadHasItsStateAndCountersOnly)
{
    // With no reading, no last good read and no figures, the state is unknown and the request
    // counters are exported as 0.
    Device.Reading.reset();
    Device.LastGoodRead.reset();
    Device.Figures = {};
    const TMetricSet Set = Collect(1);
    EXPECT_EQ(Value(Set, "zelvo_device_freshness", {{"state", "unknown"}}), 1);
    EXPECT_EQ(Value(Set, "zelvo_link_requests_total", {{"function", "3"}}), 0);
    // Families that need a reading or a last good read are absent.
    for (const char* Gone : {"zelvo_sensor_value", "zelvo_device_info", "zelvo_device_data_age_seconds",
                             "zelvo_device_last_good_read_timestamp_seconds"})
        EXPECT_TRUE(Samples(Set, Gone).empty()) << Gone;
}

// What promtool's lint and Prometheus's parser ask of names, types and help.
TEST_F(LineFamilies, EveryFamilyIsNamedTypedAndDescribedAsPrometheusAsks)
{
    TMetricSet Set = Collect(1);
    // Process metrics are added, so their families pass the same checks.
    TProcessMetrics().Collect(Set);
    for (const char* Expected : {"process_cpu_seconds_total", "process_resident_memory_bytes", "process_open_fds",
                                 "process_start_time_seconds"})
        EXPECT_TRUE(Set.Find(Expected)) << Expected;
    for (const TMetricFamily& Family : Set.Families()) {
        EXPECT_TRUE(IsMetricName(Family.Name)) << Family.Name;
        // A family is a counter exactly when its name ends in _total.
        EXPECT_EQ(Family.Name.ends_with("_total"), Family.Type == TMetricType::Counter) << Family.Name;
        EXPECT_FALSE(Family.Help.empty()) << Family.Name;
        for (const TSample& Sample : Family.Samples) {
            for (const TLabel& Label : Sample.Labels)
                EXPECT_TRUE(IsLabelName(Label.Name)) << Family.Name << " " << Label.Name;
            // Our own families put the line label first.
            if (Family.Name.starts_with("zelvo_")) {
                ASSERT_GE(Sample.Labels.size(), 1u);
                EXPECT_EQ(Sample.Labels[0].Name, "line") << Family.Name;
            }
        }
    }
}

TEST(ProcessMetrics, StatLinesAreReadAfterTheProgramsName)
{
    // A name with blanks and parentheses of its own.
    const std::string Line = "4242 (a) b (c)) S 1 4242 4242 0 -1 4194560 500 0 0 0 150 25 0 0 20 0 3 0 "
                             "98765 123456789 2048 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 1 0 0\n";
    // The name runs to the last ")", so "(a) b (c))" is skipped whole. After it, utime is field 14
    // (150), stime 15 (25), starttime 22 (98765), vsize 23 and rss 24.
    const auto Stat = ParseProcessStat(Line);
    ASSERT_TRUE(Stat);
    EXPECT_EQ(Stat->UserTicks, 150u);
    EXPECT_EQ(Stat->SystemTicks, 25u);
    EXPECT_EQ(Stat->StartTicks, 98765u);
    EXPECT_EQ(Stat->VirtualBytes, 123456789u);
    EXPECT_EQ(Stat->ResidentPages, 2048u);
    // Too few fields after the name, or no parenthesised name, gives no result.
    EXPECT_FALSE(ParseProcessStat("4242 (cut short) S 1 2 3"));
    EXPECT_FALSE(ParseProcessStat("no name at all"));
    // Boot time comes from the btime line; without one there is none.
    EXPECT_EQ(ParseBootTime("cpu  1 2 3\nintr 5\nbtime 1765990000\nprocesses 9\n"), 1765990000u);
    EXPECT_FALSE(ParseBootTime("cpu  1 2 3\n"));
}

TEST(ProcessMetrics, OpenDescriptorsAndMemoryAreThisProcesss)
{
    const auto Collect = [] {
        TMetricSet Set;
        TProcessMetrics().Collect(Set);
        return Set;
    };
    const TMetricSet Before = Collect();
    // One more descriptor between the two collections must show as exactly one more open fd.
    const int Extra = ::dup(0);
    const TMetricSet After = Collect();
    ::close(Extra);
    EXPECT_EQ(*Value(After, "process_open_fds"), *Value(Before, "process_open_fds") + 1);
    // Resident memory is exported in bytes, and this running process is expected to use more than
    // 1 MiB.
    EXPECT_GT(*Value(After, "process_resident_memory_bytes"), 1 << 20);
    const double Now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const double Started = *Value(After, "process_start_time_seconds");
    // The start time is wall-clock seconds since the epoch: not later than now, with 1 s of slack,
    // and within the last hour.
    EXPECT_LE(Started, Now + 1);
    EXPECT_GT(Started, Now - 3600);
}

}  // namespace
}  // namespace zelvo::metrics
