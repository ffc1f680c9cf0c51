// The gateway's Prometheus endpoint as a real Prometheus scrapes it: the
// per-client counters and the line's figures appear with their labels, and
// promtool finds nothing to fix in the text.

#include "support/gateway_process.h"
#include "support/http_get.h"
#include "support/mbap_client.h"
#include "support/program_run.h"
#include "support/prometheus_server.h"
#include "support/simulator_process.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using testsupport::TPrometheusServer;

// "Metrics at http://127.0.0.1:PORT/metrics", which follows the gateway's
// first line on stderr.
uint16_t MetricsPort(testsupport::TGatewayProcess& Gateway)
{
    // Only a line that starts with this prefix counts (rfind at position 0). std::stoi then reads
    // the digits after it and stops at the first non-digit, so the trailing "/metrics" does not
    // affect the port.
    const std::string Said = "Metrics at http://127.0.0.1:";
    while (const auto Line = Gateway.Program().ReadLine(10s, testsupport::TStream::Err))
        if (Line->rfind(Said, 0) == 0)
            return static_cast<uint16_t>(std::stoi(Line->substr(Said.size())));
    // Reached when stderr ends or stays silent for 10 s. The caller treats 0 as failure.
    return 0;
}

TEST(GatewayMetrics, PrometheusSeesEachClientAndTheLine)
{
    testsupport::TSimulatorProcess Simulator;
    // The metrics port is given as 0, so the test does not assume one and learns the real port
    // from the gateway's stderr.
    testsupport::TGatewayProcess Gateway({"--port", Simulator.Path(), "--timeout", "200", "--metrics", "0"});
    const uint16_t Port = MetricsPort(Gateway);
    ASSERT_NE(Port, 0);
    testsupport::TMbapClient Client(Gateway.Port());
    for (uint16_t Tid = 1; Tid <= 5; ++Tid)
        ASSERT_TRUE(Client.Ask(Tid, 3, {0x03, 0x00, 0x00, 0x00, 0x64}));
    // Unit 9 has no device, so the gateway answers 0x0B after the 200 ms line timeout. This read
    // still reaches the line, which makes six function-3 requests there.
    ASSERT_TRUE(Client.Ask(6, 9, {0x03, 0x00, 0x00, 0x00, 0x01}));  // nobody there: 0x0B

    const std::string Text = testsupport::HttpGet(Port, "/metrics").Body;
    // The client label ends in the connection's own local port, which the test cannot know, so
    // only the prefix is matched. The whole text is printed on failure.
    EXPECT_NE(Text.find("zelvo_gateway_client_requests_total{line=\"" + Simulator.Path() + "\",client=\"127.0.0.1:"),
              std::string::npos)
        << Text;
    EXPECT_NE(Text.find("zelvo_gateway_line_requests_total{line=\"" + Simulator.Path() + "\",function=\"3\"} 6"),
              std::string::npos);
    EXPECT_NE(Text.find(",code=\"0x0B\"} 1"), std::string::npos);
    EXPECT_NE(Text.find("zelvo_line_state{"), std::string::npos);
    EXPECT_NE(Text.find("process_cpu_seconds_total"), std::string::npos);
    // promtool is optional. When it is installed, it reads the exposition text on stdin and must
    // exit 0 and print nothing at all, not even a warning.
    if (TPrometheusServer::PromtoolAvailable()) {
        testsupport::TChildOptions Input;
        Input.Input = Text;
        const auto Checked =
            testsupport::RunProgram(TPrometheusServer::PromtoolProgram(), {"check", "metrics"}, 10s, Input);
        EXPECT_EQ(Checked.ExitCode, 0) << Checked.Out << Checked.Err;
        EXPECT_EQ(Checked.Out + Checked.Err, "");
    }
    // The skip comes after the text checks, so those still count on machines without a Prometheus
    // server.
    if (!TPrometheusServer::Available())
        GTEST_SKIP() << "prometheus is not installed";
    TPrometheusServer Prometheus({"127.0.0.1:" + std::to_string(Port)});
    nlohmann::json Result;
    const auto Until = std::chrono::steady_clock::now() + 30s;
    // The first scrape takes a while. An empty result means no sample yet, so the query is retried
    // every 500 ms for up to 30 s.
    while (Result.empty() && std::chrono::steady_clock::now() < Until) {
        std::this_thread::sleep_for(500ms);
        Result = Prometheus.Query("zelvo_gateway_client_replies_total");
    }
    // The single client connection gives a single series.
    ASSERT_EQ(Result.size(), 1u) << Prometheus.Err();
    // The query result holds the value as a pair of timestamp and string. Six requests were
    // answered, but the test expects 5 here, so the 0x0B answer is not counted as a reply.
    EXPECT_EQ(Result.at(0).at("value").at(1), "5");
    // The comparison returns an empty vector unless the line has recorded some busy time.
    EXPECT_FALSE(Prometheus.Query("zelvo_gateway_line_busy_seconds_total > 0").empty());
}

}  // namespace
}  // namespace zelvo
