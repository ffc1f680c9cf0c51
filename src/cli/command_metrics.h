#pragma once
// --metrics [HOST:]PORT on the commands that poll (`device --poll`,
// `publish`): a Prometheus endpoint serving the line's metrics (a sink of
// the command's poll service) and the process's own, on 127.0.0.1 unless a
// host is named. A later front adds its own collectors to the registry.

#include "common/listener_list.h"
#include "metrics/metrics_registry.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace zelvo {
class TPollService;
}

namespace zelvo::metrics {
class TMetricsServer;
class TPollMetrics;
class TProcessMetrics;
}  // namespace zelvo::metrics

namespace zelvo::cli {

CLI::Option* AddMetricsOption(CLI::App& Command, std::string& Listen);

// The line label of a port: its stable /dev/serial name when it has one,
// else the port itself; a TCP peer as HOST:PORT.
std::string MetricsLineName(const std::string& Port, bool Tcp);

class TCommandMetrics {
public:
    // Serves from now on and says where on Err ("Metrics at
    // http://127.0.0.1:9100/metrics"); raises when it cannot listen.
    TCommandMetrics(TPollService& Service, const std::string& Line, const std::string& Listen, std::ostream& Err);
    ~TCommandMetrics();

    TCommandMetrics(const TCommandMetrics&) = delete;
    TCommandMetrics& operator=(const TCommandMetrics&) = delete;

    metrics::TMetricsRegistry& Registry() { return FRegistry; }

private:
    metrics::TMetricsRegistry FRegistry;
    std::unique_ptr<metrics::TProcessMetrics> FProcess;
    std::unique_ptr<metrics::TPollMetrics> FLine;
    std::vector<TListenerHandle> FCollectors;
    // Last, so that it stops first: no scrape runs while the rest goes.
    std::unique_ptr<metrics::TMetricsServer> FServer;
};

}  // namespace zelvo::cli
