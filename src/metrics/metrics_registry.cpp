/*
 * Keeps the collector list in a TState owned through a shared_ptr. Scrapes hold the shared lock
 * while they ask each collector, and adding or removing a collector takes the exclusive lock. A
 * handle holds only a weak pointer, so dropping it after the registry is gone does nothing.
 */
#include "metrics/metrics_registry.h"

#include "metrics/exposition.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace zelvo::metrics {

struct TMetricsRegistry::TState {
    // Scrapes share it; adding and removing a collector wait for them.
    mutable std::shared_mutex Lock;
    std::vector<const TMetricsCollector*> Collectors;
};

TMetricsRegistry::TMetricsRegistry() : FState(std::make_shared<TState>()) {}

TMetricsRegistry::~TMetricsRegistry() = default;

TListenerHandle TMetricsRegistry::Add(const TMetricsCollector& Collector)
{
    {
        std::unique_lock Guard(FState->Lock);
        FState->Collectors.push_back(&Collector);
    }
    // The weak pointer lets the handle outlive the registry without keeping its state alive.
    std::weak_ptr<TState> Weak = FState;
    return TListenerHandle([Weak, Added = &Collector] {
        if (const auto State = Weak.lock()) {
            std::unique_lock Guard(State->Lock);
            std::erase(State->Collectors, Added);
        }
    });
}

TMetricSet TMetricsRegistry::Collect() const
{
    TMetricSet Set;
    // The shared lock is held across all Collect calls, so a removal, which needs the exclusive
    // lock, waits for a scrape under way to finish.
    std::shared_lock Guard(FState->Lock);
    for (const TMetricsCollector* Collector : FState->Collectors)
        Collector->Collect(Set);
    return Set;
}

std::string TMetricsRegistry::Render() const
{
    return ExpositionText(Collect());
}

}  // namespace zelvo::metrics
