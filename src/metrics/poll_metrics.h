#pragma once
// TPollMetrics: the metrics of one line, a sink of its poll service. On the
// poll thread it follows the reads, the figures and the line's events and
// keeps a snapshot of each device; a scrape (any thread) takes the snapshots
// under the lock, without touching the service, and judges freshness at
// its own moment, so a device whose data went stale since its last read is
// reported stale.

#include "common/listener_list.h"
#include "metrics/line_snapshot.h"
#include "metrics/metrics_registry.h"

#include <mutex>
#include <string>
#include <vector>

namespace zelvo {
class TPollService;
struct TLineEvent;
struct TPollRead;
}  // namespace zelvo

namespace zelvo::metrics {

class TPollMetrics : public TMetricsCollector {
public:
    // Line names the line in every series (its port's stable name, or the
    // TCP peer). The addresses polled now are there from the start.
    TPollMetrics(TPollService& Service, std::string Line);
    ~TPollMetrics() override;

    TPollMetrics(const TPollMetrics&) = delete;
    TPollMetrics& operator=(const TPollMetrics&) = delete;

    void Collect(TMetricSet& Into) const override;
    // What a scrape sees now; any thread.
    TLineSnapshot Snapshot() const;

private:
    void Read(const TPollRead& Read);
    void FiguresChanged(uint8_t Address);
    void LineChanged(const TLineEvent& Event);
    // The device's snapshot to change (a copy of the last one).
    TDeviceSnapshot Copy(uint8_t Address) const;
    void Store(TDeviceSnapshot Device);

    TPollService& FService;
    mutable std::mutex FLock;
    TLineSnapshot FLine;  // under FLock
    std::vector<TListenerHandle> FListeners;
};

}  // namespace zelvo::metrics
