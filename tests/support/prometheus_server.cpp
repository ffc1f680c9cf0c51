/*
 * Starts a private Prometheus process. The constructor writes a YAML configuration with one scrape
 * job over the given targets. It then launches the server on a kernel-chosen loopback port, with
 * storage in the temporary folder, and polls /-/ready until it answers 200. Query sends an instant
 * query over the HTTP API and unwraps the result array.
 */
#include "support/prometheus_server.h"

#include "support/http_get.h"
#include "support/loopback.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

using namespace std::chrono_literals;

const char* const Program = "/usr/bin/prometheus";
const char* const Promtool = "/usr/bin/promtool";

}  // namespace

bool TPrometheusServer::Available()
{
    return ::access(Program, X_OK) == 0;
}

bool TPrometheusServer::PromtoolAvailable()
{
    return ::access(Promtool, X_OK) == 0;
}

const char* TPrometheusServer::PromtoolProgram()
{
    return Promtool;
}

TPrometheusServer::TPrometheusServer(const std::vector<std::string>& Targets)
{
    FPort = FreeLoopbackPort();
    {
        std::ofstream Config(FDir.File("prometheus.yml"));
        // Scraping and evaluating every second keeps the wait short for tests that look for a
        // fresh sample.
        Config << "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n  evaluation_interval: 1s\n"
               << "scrape_configs:\n  - job_name: zelvo\n    static_configs:\n      - targets: [";
        for (size_t i = 0; i < Targets.size(); ++i)
            Config << (i ? ", " : "") << "'" << Targets[i] << "'";
        Config << "]\n";
    }
    FProgram = std::make_unique<TChildProcess>(
        Program, std::vector<std::string>{"--config.file=" + FDir.File("prometheus.yml"),
                                          "--storage.tsdb.path=" + FDir.File("data"),
                                          "--web.listen-address=127.0.0.1:" + std::to_string(FPort),
                                          "--log.level=warn"});
    const auto Deadline = std::chrono::steady_clock::now() + 15s;
    // Each probe waits up to 1 s, with 50 ms between failed probes. A server that never becomes
    // ready fails the constructor after about 15 s, with its stderr in the message.
    while (HttpGet(FPort, "/-/ready", 1s).Status != 200) {
        if (std::chrono::steady_clock::now() > Deadline)
            throw std::runtime_error("Prometheus did not become ready: " + FProgram->Err());
        std::this_thread::sleep_for(50ms);
    }
}

TPrometheusServer::~TPrometheusServer()
{
    // Killed when it has not ended within the time.
    FProgram->Signal(SIGTERM);
    FProgram->Wait(10s);
}

nlohmann::json TPrometheusServer::Query(const std::string& Expression) const
{
    const THttpAnswer Answer = HttpGet(FPort, "/api/v1/query?query=" + UrlEncoded(Expression), 5s);
    if (Answer.Status != 200)
        return nlohmann::json::array();
    // A body that is not JSON throws on parse; that, and a status other than success, both give an
    // empty array.
    try {
        const nlohmann::json Reply = nlohmann::json::parse(Answer.Body);
        if (Reply.value("status", "") == "success")
            return Reply["data"]["result"];
    } catch (const std::exception&) {
    }
    return nlohmann::json::array();
}

}  // namespace testsupport
