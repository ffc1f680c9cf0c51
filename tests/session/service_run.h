#pragma once
// What the session tests share: a poll service ticked as a front does, and
// the simulated monitor as an adapter that can be unplugged and plugged in
// again, with the stable by-id link udev gives it.

#include "modbus/event_loop.h"
#include "session/poll_service.h"
#include "sim/simulated_gas_monitor.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zelvo::sessiontest {

// Ticks Service until Done or For has passed; whether Done.
inline bool RunService(TPollService& Service, std::chrono::milliseconds For, const std::function<bool()>& Done)
{
    using namespace std::chrono_literals;
    using TSteady = std::chrono::steady_clock;
    const auto End = TSteady::now() + For;
    while (TSteady::now() < End && !Done()) {
        const auto Next = Service.Tick(TSteady::now());
        const auto Wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(Next - TSteady::now()), 0ms, 20ms);
        rezidiz::RunUntil(Done, Wait);
    }
    return Done();
}

// The simulated monitor on a pseudo-terminal, reached also by Link (a by-id
// name in a test's folder).
class TPluggedAdapter {
public:
    explicit TPluggedAdapter(std::filesystem::path Link) : FLink(std::move(Link)) {}

    // On a new pseudo-terminal; Configure runs before it starts.
    void Plug(const std::function<void(TSimulatedGasMonitor&)>& Configure = {})
    {
        FMonitor = std::make_unique<TSimulatedGasMonitor>();
        if (Configure)
            Configure(*FMonitor);
        FPath = FMonitor->StartOnPseudoTerminal();
        std::filesystem::remove(FLink);
        std::filesystem::create_symlink(FPath, FLink);
    }
    // Gone, and its by-id link with it, as udev removes it. Left dangling,
    // the link could meet another test's new terminal.
    void Unplug()
    {
        FMonitor.reset();
        std::filesystem::remove(FLink);
    }

    TSimulatedGasMonitor& Monitor() { return *FMonitor; }
    bool Plugged() const { return FMonitor != nullptr; }
    const std::string& Path() const { return FPath; }
    const std::filesystem::path& Link() const { return FLink; }

private:
    std::filesystem::path FLink;
    std::unique_ptr<TSimulatedGasMonitor> FMonitor;
    std::string FPath;
};

}  // namespace zelvo::sessiontest
