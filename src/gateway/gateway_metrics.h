#pragma once
// TGatewayMetrics: the gateway's counters as Prometheus families: per client
// (label client="address:port") its requests, replies, exceptions by code,
// cache hits and bytes; for the line its transactions by function code and
// outcome and the time it was busy, from which a dashboard takes line use as
// a rate. Asked on the metrics server's thread; the counters hand out a copy.

#include "metrics/metrics_registry.h"

#include <string>

namespace zelvo {

class TGatewayCounters;

class TGatewayMetrics final : public metrics::TMetricsCollector {
public:
    TGatewayMetrics(const TGatewayCounters& Counters, std::string Line) : FCounters(Counters), FLine(std::move(Line)) {}
    void Collect(metrics::TMetricSet& Into) const override;

private:
    const TGatewayCounters& FCounters;
    const std::string FLine;
};

}  // namespace zelvo
