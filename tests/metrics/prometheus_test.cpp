// `device --poll --metrics` as a site runs it: the simulated gas monitor on a
// pseudo-terminal, and a real Prometheus (Debian's) of the test's own
// scraping the endpoint every second. The series arrive with their labels;
// once the device's data set freezes its values leave the scrape and its
// freshness says stale; promtool finds nothing to fix in what is served.

#include "support/child_process.h"
#include "support/loopback.h"
#include "support/http_get.h"
#include "support/program_run.h"
#include "support/prometheus_server.h"
#include "support/simulator_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <set>
#include <thread>

namespace zelvo::metrics {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::BuiltProgram;
using testsupport::HttpGet;
using testsupport::TChildProcess;
using testsupport::TPrometheusServer;
using testsupport::TSimulatorProcess;

const std::string Program = BuiltProgram("src/cli/zelvo-modbus");

// Waits until Done holds, asking again every 200 ms.
template <typename TDone>
bool WaitFor(TDone Done, std::chrono::seconds Within)
{
    const auto Deadline = std::chrono::steady_clock::now() + Within;
    while (!Done()) {
        if (std::chrono::steady_clock::now() > Deadline)
            return false;
        std::this_thread::sleep_for(200ms);
    }
    return true;
}

class PrometheusScrape : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TPrometheusServer::Available())
            GTEST_SKIP() << "prometheus is not installed (Debian package prometheus)";
        // The device's data set stands still after 8 s: with a stale limit
        // of 2 s its values leave the scrape about 10 s in.
        Simulator = std::make_unique<TSimulatorProcess>(std::vector<std::string>{"--freeze-after", "8"});
        Port = testsupport::FreeLoopbackPort();
        testsupport::TChildOptions Quiet;
        Quiet.DiscardOutput = true;  // a line per read nobody reads here
        Device = std::make_unique<TChildProcess>(
            Program,
            std::vector<std::string>{"device", "--port", Simulator->Path(), "--poll", "200", "--timeout", "300",
                                     "--stale-after", "2", "--metrics", "127.0.0.1:" + std::to_string(Port)},
            Quiet);
        ASSERT_TRUE(WaitFor([&] { return HttpGet(Port, "/metrics", 2s).Status == 200; }, 10s));
    }

    void TearDown() override
    {
        if (Device) {
            Device->Signal(SIGTERM);
            Device->Wait(10s);
        }
    }

    std::unique_ptr<TSimulatorProcess> Simulator;
    uint16_t Port = 0;
    std::unique_ptr<TChildProcess> Device;
};

TEST_F(PrometheusScrape, SeriesArriveWithTheirLabelsAndAStaleDevicesValuesLeave)
{
    TPrometheusServer Prometheus({"127.0.0.1:" + std::to_string(Port)});
    ASSERT_TRUE(WaitFor([&] { return !Prometheus.Query("zelvo_device_freshness{state=\"stale\"} == 1").empty(); },
                        25s))
        << Prometheus.Err();
    // Gone from the scrape, so Prometheus marks the series stale: a gap.
    EXPECT_EQ(Prometheus.Query("zelvo_sensor_value"), json::array());
    EXPECT_EQ(Prometheus.Query("zelvo_device_relay"), json::array());
    EXPECT_EQ(Prometheus.Query("zelvo_sensor_status"), json::array());

    // While the data were live they were there, labelled as the device
    // names them (sensors counted from 1).
    const json Values = Prometheus.Query("max_over_time(zelvo_sensor_value[1m])");
    std::set<std::string> Sensors;
    for (const json& Series : Values) {
        const json Labels = Series.value("metric", json::object());
        const auto Label = [&](const char* Name) { return Labels.value(Name, std::string()); };
        EXPECT_EQ(Label("line"), Simulator->Path());
        EXPECT_EQ(Label("address"), "3");
        EXPECT_EQ(Label("instance"), "127.0.0.1:" + std::to_string(Port));
        Sensors.insert(Label("sensor"));
        if (Label("sensor") == "2") {
            EXPECT_EQ(Label("gas"), "CO2");
            EXPECT_EQ(Label("unit"), "ppm");
            EXPECT_GT(std::stod(Series.at("value").at(1).get<std::string>()), 0.0);
        }
    }
    // Sensor 7 has a thermocouple break: a status, never a value.
    EXPECT_EQ(Sensors, (std::set<std::string>{"1", "2", "3", "4", "5", "6", "8"}));
    const json Broken = Prometheus.Query(
        "max_over_time(zelvo_sensor_status{sensor=\"7\",status=\"thermocouple_break\"}[1m])");
    ASSERT_EQ(Broken.size(), 1u);
    EXPECT_EQ(Broken.at(0).at("value").at(1), "1");
    EXPECT_FALSE(Prometheus.Query("max_over_time(zelvo_device_freshness{state=\"live\"}[1m]) == 1").empty());

    // What says why stays: the link, the counters, the data's age.
    EXPECT_FALSE(Prometheus.Query("zelvo_device_link{state=\"ok\"} == 1").empty());
    EXPECT_FALSE(Prometheus.Query("zelvo_link_requests_total{function=\"3\"} > 0").empty());
    EXPECT_FALSE(Prometheus.Query("zelvo_device_data_age_seconds > 2").empty());
    EXPECT_FALSE(Prometheus.Query("process_resident_memory_bytes > 0").empty());
}

TEST_F(PrometheusScrape, PromtoolFindsNothingToFix)
{
    if (!TPrometheusServer::PromtoolAvailable())
        GTEST_SKIP() << "promtool is not installed";
    // Live values and their states are in the scrape.
    std::string Text;
    ASSERT_TRUE(WaitFor(
        [&] {
            Text = HttpGet(Port, "/metrics", 2s).Body;
            return Text.find("zelvo_sensor_value{") != std::string::npos;
        },
        10s))
        << Text;
    testsupport::TChildOptions Input;
    Input.Input = Text;
    const auto Checked = testsupport::RunProgram(TPrometheusServer::PromtoolProgram(), {"check", "metrics"}, 10s, Input);
    EXPECT_EQ(Checked.ExitCode, 0) << Checked.Out << Checked.Err;
    EXPECT_EQ(Checked.Out + Checked.Err, "");
}

}  // namespace
}  // namespace zelvo::metrics
