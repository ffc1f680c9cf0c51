/*
 * Keeps a TLineSnapshot up to date from the poll service's events and hands copies of it to
 * scrapes. Each stored device snapshot is immutable: an update copies the current one, changes the
 * copy and swaps in a new shared pointer under FLock. A scrape that copied the vector therefore
 * keeps consistent devices while it builds families outside the lock. The constructor seeds one
 * entry per polled address and subscribes to reads, figure changes and line events, keeping the
 * handles in FListeners.
 */
#include "metrics/poll_metrics.h"

#include "metrics/line_families.h"
#include "session/poll_service.h"

#include <algorithm>

namespace zelvo::metrics {

namespace {

// Opening and coming back both count as open, and losing the line and failing to open both count
// as lost; anything else falls back to closed.
TLineState StateAfter(TLineEventKind Kind)
{
    switch (Kind) {
    case lkOpened:
    case lkBack: return TLineState::Open;
    case lkClosed: return TLineState::Closed;
    case lkLost:
    case lkOpenFailed: return TLineState::Lost;
    case lkWaiting: return TLineState::Waiting;
    }
    return TLineState::Closed;
}

}  // namespace

TPollMetrics::TPollMetrics(TPollService& Service, std::string Line) : FService(Service)
{
    FLine.Line = std::move(Line);
    // The starting state comes from whether the line is open now; later line events overwrite it.
    FLine.State = Service.LineOpen() ? TLineState::Open : TLineState::Closed;
    for (const uint8_t Address : Service.Addresses()) {
        auto Device = std::make_shared<TDeviceSnapshot>();
        Device->Address = Address;
        Device->Figures = Service.Figures(Address);
        FLine.Devices.push_back(std::move(Device));
    }
    FListeners.push_back(Service.Read.Add([this](const TPollRead& Read) { this->Read(Read); }));
    FListeners.push_back(Service.FiguresChanged.Add([this](uint8_t Address) { FiguresChanged(Address); }));
    FListeners.push_back(Service.Line.Add([this](const TLineEvent& Event) { LineChanged(Event); }));
}

TPollMetrics::~TPollMetrics() = default;

// An address with no snapshot yet gets a fresh one carrying only its address, with no reading and
// default figures.
TDeviceSnapshot TPollMetrics::Copy(uint8_t Address) const
{
    std::lock_guard Guard(FLock);
    const auto It = std::find_if(FLine.Devices.begin(), FLine.Devices.end(),
                                 [Address](const auto& Device) { return Device->Address == Address; });
    if (It != FLine.Devices.end())
        return **It;
    TDeviceSnapshot Made;
    Made.Address = Address;
    return Made;
}

void TPollMetrics::Store(TDeviceSnapshot Device)
{
    // The shared snapshot is made before locking, so the lock covers only the search and the swap;
    // replacing the pointer leaves any scrape's earlier copy untouched.
    auto Shared = std::make_shared<const TDeviceSnapshot>(std::move(Device));
    std::lock_guard Guard(FLock);
    const auto It = std::find_if(FLine.Devices.begin(), FLine.Devices.end(),
                                 [&](const auto& Old) { return Old->Address == Shared->Address; });
    if (It != FLine.Devices.end())
        *It = std::move(Shared);
    else
        FLine.Devices.push_back(std::move(Shared));
}

void TPollMetrics::Read(const TPollRead& Read)
{
    TDeviceSnapshot Device = Copy(Read.Address);
    Device.Figures = Read.Figures;
    // A failed read replaces only the figures and keeps the previous reading and LastGoodRead; the
    // time recorded is this machine's wall clock when the read is handled.
    if (Read.Outcome.Ok && Read.Reading) {
        Device.Reading = Read.Reading;
        Device.LastGoodRead = std::chrono::system_clock::now();
    }
    Store(std::move(Device));
}

void TPollMetrics::FiguresChanged(uint8_t Address)
{
    // Figure changes for addresses the service does not poll are ignored, so no series appears for
    // them.
    const auto& Polled = FService.Addresses();
    if (std::find(Polled.begin(), Polled.end(), Address) == Polled.end())
        return;
    TDeviceSnapshot Device = Copy(Address);
    Device.Figures = FService.Figures(Address);
    Store(std::move(Device));
}

void TPollMetrics::LineChanged(const TLineEvent& Event)
{
    std::lock_guard Guard(FLock);
    FLine.State = StateAfter(Event.Kind);
}

// Copies the line under the lock, which copies the vector of shared pointers but not the device
// snapshots they point to.
TLineSnapshot TPollMetrics::Snapshot() const
{
    std::lock_guard Guard(FLock);
    return FLine;
}

void TPollMetrics::Collect(TMetricSet& Into) const
{
    // Copies of the pointers under the lock; the families are built outside it.
    CollectLine(Snapshot(), THostTime::Now(), Into);
}

}  // namespace zelvo::metrics
