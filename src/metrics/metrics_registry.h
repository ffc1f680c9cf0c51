#pragma once
// TMetricsRegistry: the collectors one endpoint serves. Each scrape asks
// every collector for its families and renders them; a collector is asked
// on the HTTP server's thread, so it hands over values it took under its own
// lock (never state another thread is changing). A front adds its
// collectors (the poll service's line, the process, later a gateway's
// clients) and removes them by dropping the handle, after which none of its
// Collect calls is still running.

#include "common/listener_list.h"
#include "metrics/metric_set.h"

#include <memory>
#include <string>

namespace zelvo::metrics {

class TMetricsCollector {
public:
    virtual ~TMetricsCollector() = default;
    // Adds this collector's families to Into; called from any thread.
    virtual void Collect(TMetricSet& Into) const = 0;
};

class TMetricsRegistry {
public:
    TMetricsRegistry();
    ~TMetricsRegistry();

    TMetricsRegistry(const TMetricsRegistry&) = delete;
    TMetricsRegistry& operator=(const TMetricsRegistry&) = delete;

    // Collector is asked from now on until the handle is reset (which waits
    // for a scrape under way). The handle may outlive the registry.
    [[nodiscard]] TListenerHandle Add(const TMetricsCollector& Collector);

    // Every collector's families, in the order the collectors were added.
    // Any thread.
    TMetricSet Collect() const;
    // The same as exposition text.
    std::string Render() const;

private:
    struct TState;
    std::shared_ptr<TState> FState;
};

}  // namespace zelvo::metrics
