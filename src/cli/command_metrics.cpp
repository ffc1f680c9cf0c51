/*
 * Builds the --metrics endpoint for the polling commands. It parses the [HOST:]PORT text,
 * registers a line collector fed by the poll service and a process collector, then starts an HTTP
 * server over the registry. The handles the registry returns are kept in FCollectors, which keeps
 * both collectors registered while the object lives. The server is created only after both
 * collectors are in the registry, so the first scrape already sees them.
 */
#include "cli/command_metrics.h"

#include "cli/listen_endpoint.h"
#include "metrics/metrics_server.h"
#include "metrics/poll_metrics.h"
#include "metrics/process_metrics.h"
#include "ports/port_identity.h"

#include <CLI/CLI.hpp>

#include <stdexcept>

namespace zelvo::cli {

namespace {

// A port from 1024 up to suggest: the one Prometheus exporters of devices
// commonly take.
constexpr uint16_t ExampleMetricsPort = 9101;

}  // namespace

CLI::Option* AddMetricsOption(CLI::App& Command, std::string& Listen)
{
    // The check rejects a malformed endpoint while the command line is parsed. The constructor
    // parses the text again and raises invalid_argument if it still fails.
    return Command
        .add_option("--metrics", Listen,
                    "Serve Prometheus metrics at http://HOST:PORT/metrics (127.0.0.1 unless a host is named; port "
                    "0: one the system chooses)")
        ->type_name("[HOST:]PORT")
        ->check(ListenEndpointError);
}

std::string MetricsLineName(const std::string& Port, bool Tcp)
{
    if (Tcp)
        return Port;
    // A serial port is labelled by its stable identity when StablePortIdentity finds one. An empty
    // result falls back to the port text, so /dev/ttyUSB0 with no stable name stays /dev/ttyUSB0.
    const std::string Stable = StablePortIdentity(Port);
    return Stable.empty() ? Port : Stable;
}

TCommandMetrics::TCommandMetrics(TPollService& Service, const std::string& Line, const std::string& Listen,
                                 std::ostream& Err)
{
    const auto Endpoint = ListenEndpoint(Listen);
    if (!Endpoint)
        throw std::invalid_argument("--metrics: '" + Listen + "' is not [HOST:]PORT");
    FProcess = std::make_unique<metrics::TProcessMetrics>();
    FLine = std::make_unique<metrics::TPollMetrics>(Service, Line);
    FCollectors.push_back(FRegistry.Add(*FLine));
    FCollectors.push_back(FRegistry.Add(*FProcess));
    try {
        FServer = std::make_unique<metrics::TMetricsServer>(FRegistry,
                                                            metrics::TMetricsServerSettings{Endpoint->Host, Endpoint->Port});
    } catch (const std::system_error& E) {
        // A listen failure, such as a port in use or one not permitted, arrives as system_error.
        // It is raised again as a runtime_error whose text ListenFailure builds from the endpoint,
        // the option name and port 9101 as a suggestion.
        throw std::runtime_error(ListenFailure(E, *Endpoint, "--metrics", ExampleMetricsPort));
    }
    Err << "Metrics at " << FServer->Url() << std::endl;
}

TCommandMetrics::~TCommandMetrics() = default;

}  // namespace zelvo::cli
