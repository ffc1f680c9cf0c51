// The line's collector as a sink of a real poll service (our simulated gas
// monitor on a pseudo-terminal, in-process): it reports the service's own
// figures for each address, follows the line, and is scraped from another
// thread while the poll thread goes on.

#include "device/zelvo_modbus.h"
#include "metric_lookup.h"
#include "metrics/exposition.h"
#include "metrics/metrics_registry.h"
#include "metrics/poll_metrics.h"
#include "modbus/event_loop.h"
#include "ports/com_port_probe.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"
#include "sim/simulated_gas_monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zelvo::metrics {
namespace {

using namespace std::chrono_literals;
using test::Value;

TEST(PollMetrics, ReportsTheServicesFiguresAndIsScrapedWhilePolling)
{
    TSimulatedGasMonitor Monitor;
    const std::string Path = Monitor.StartOnPseudoTerminal();
    TZelvoSession Session({TComPortProbe(), {}});
    // Nobody answers at address 9.
    TPollService Service(Session, {TSimulatedGasMonitor::DefaultAddress, 9});
    // A 20 ms interval keeps reads frequent enough for 12 to fit well inside the time limit.
    Service.SetInterval(20ms);
    // The opener runs when the line opens. It starts the device in RTU mode on the given port with
    // a 100 ms receive timeout, so the silent address 9 times out quickly.
    Service.SetOpener([&](const std::string& Port) {
        Session.Device().Start(mbpRTU, Port, TSimulatedGasMonitor::DefaultAddress);
        Session.Connection().SetReceiveTimeout(100);
    });
    Service.SetPort(Path);

    // "line-a" becomes the line label, as checked after polling.
    const TPollMetrics Metrics(Service, "line-a");
    TMetricsRegistry Registry;
    // Added keeps the collector in the registry; both Collect and Render below go through it.
    const TListenerHandle Added = Registry.Add(Metrics);
    // Before any read: both devices, nothing known yet.
    const TMetricSet Before = Registry.Collect();
    // Value gives a number only when exactly one sample matches, so this checks that there is one
    // closed-state sample, set to 1.
    EXPECT_EQ(Value(Before, "zelvo_line_state", {{"state", "closed"}}), 1);
    EXPECT_EQ(Value(Before, "zelvo_device_freshness", {{"address", "9"}, {"state", "unknown"}}), 1);

    std::atomic<bool> Stop{false};
    std::atomic<int> Scrapes{0};
    // Renders in a loop on its own thread while the main thread polls, counting the non-empty
    // renders.
    std::thread Scraper([&] {
        while (!Stop) {
            if (!Registry.Render().empty())
                ++Scrapes;
        }
    });
    Service.OpenLine();
    Service.StartPolling();
    int Reads = 0;
    // Reads are counted only from here on, after polling has started.
    TListenerHandle Counting = Service.Read.Add([&](const TPollRead&) { ++Reads; });
    const auto End = std::chrono::steady_clock::now() + 10s;
    // Each pass ticks the service and then runs the event loop for the full 5 ms, since the
    // predicate never holds. The loop ends at 12 reads and 10 scrapes, or after 10 s.
    while ((Reads < 12 || Scrapes < 10) && std::chrono::steady_clock::now() < End) {
        Service.Tick(std::chrono::steady_clock::now());
        rezidiz::RunUntil([] { return false; }, 5ms);
    }
    // The scraper is stopped and joined before the assertion below, which could return early and
    // leave a joinable thread to terminate the program.
    Stop = true;
    Scraper.join();
    ASSERT_GE(Reads, 12);

    const TMetricSet Set = Registry.Collect();
    // For each address, the exported request and timeout totals must equal the service's own link
    // counts.
    for (const uint8_t Address : Service.Addresses()) {
        const std::string A = std::to_string(Address);
        const TLinkCounts& Counts = Service.Figures(Address).Counters.Counts();
        EXPECT_EQ(Value(Set, "zelvo_link_requests_total", {{"address", A}, {"function", "3"}}),
                  double(Counts.RequestsByFunction[3]))
            << A;
        EXPECT_EQ(Value(Set, "zelvo_link_outcomes_total", {{"address", A}, {"outcome", "timeout"}}),
                  double(Counts.Timeouts))
            << A;
    }
    EXPECT_EQ(Value(Set, "zelvo_line_state", {{"line", "line-a"}, {"state", "open"}}), 1);
    // The answering device, labelled 3, is live, while the silent address 9 has no link.
    EXPECT_EQ(Value(Set, "zelvo_device_freshness", {{"address", "3"}, {"state", "live"}}), 1);
    EXPECT_EQ(Value(Set, "zelvo_device_freshness", {{"address", "9"}, {"state", "no-link"}}), 1);
    // Sensor values exist only for the device that answered.
    EXPECT_FALSE(test::Samples(Set, "zelvo_sensor_value", {{"address", "3"}}).empty());
    EXPECT_TRUE(test::Samples(Set, "zelvo_sensor_value", {{"address", "9"}}).empty());
    // The optional converts to true when exactly one timestamp sample exists, whatever its value.
    EXPECT_TRUE(Value(Set, "zelvo_device_last_good_read_timestamp_seconds", {{"address", "3"}}));

    // A closed line: the devices' values leave with it.
    Service.CloseLine();
    const TMetricSet Closed = Registry.Collect();
    EXPECT_EQ(Value(Closed, "zelvo_line_state", {{"state", "closed"}}), 1);
    // With the line closed, the answering device too reports no link.
    EXPECT_EQ(Value(Closed, "zelvo_device_freshness", {{"address", "3"}, {"state", "no-link"}}), 1);
    // No sensor values remain for any address.
    EXPECT_TRUE(test::Samples(Closed, "zelvo_sensor_value").empty());
}

}  // namespace
}  // namespace zelvo::metrics
