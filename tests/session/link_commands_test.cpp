// A front's link commands on the poll service, against the simulated gas
// monitor on a pseudo-terminal: what is refused and why, polling that opens
// the line first, a port chosen anew ending a wait for an adapter, and the
// line lent to a scan and given back as it was.

#include "device/link_control.h"
#include "device/zelvo_modbus.h"
#include "service_run.h"
#include "session/link_commands.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"
#include "sim/simulated_gas_monitor.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Fixture: a session with a default port probe, its poll service reading every 50 ms, and link
// commands on that service; the simulated monitor appears as an adapter behind a by-id-style link
// in a temporary directory only once a test calls Plug.
class LinkCommands : public ::testing::Test {
protected:
    LinkCommands()
    {
        // Addressed at the monitor's own address, so reads succeed as soon as the line is open.
        Device().iModbusAdress = TSimulatedGasMonitor::DefaultAddress;
        Service.SetInterval(50ms);
        // Counts only reads whose outcome is Ok; Good holds the handle that Add returns.
        Good = Service.Read.Add([this](const TPollRead& Read) { GoodReads += Read.Outcome.Ok; });
    }

    TZelvoModbus& Device() { return Session.Device(); }

    void Plug()
    {
        Adapter.Plug();
        // Tests select this device path, not Link, as the port to open.
        Path = Adapter.Path();
    }

    bool Run(std::chrono::milliseconds For, const std::function<bool()>& Done)
    {
        // The tests read its result as whether Done came true within For.
        return sessiontest::RunService(Service, For, Done);
    }

    bool ReadsGood()
    {
        // Only later reads count: with Before at 4, this is true once a fifth good read arrives
        // within 2 s.
        const int Before = GoodReads;
        return Run(2s, [&] { return GoodReads > Before; });
    }

    TTempDir Dir;
    fs::path Link = Dir.Path() / "usb-Zelvo_Test_Adapter_0001-if00-port0";
    sessiontest::TPluggedAdapter Adapter{Link};
    std::string Path;
    TZelvoSession Session{{TComPortProbe(), {}}};
    // Session, Service and Commands are built in declaration order, each taking the one before it,
    // so this order must stay.
    TPollService Service{Session};
    TLinkCommands Commands{Service};
    int GoodReads = 0;
    TListenerHandle Good;
};

TEST_F(LinkCommands, WhatHasNoLinkIsRefusedWithTheReasonAndOpensNothing)
{
    // The adapter is plugged and selected, so only the protocol stands between a command and the
    // line.
    Plug();
    Device().SelectComPort(Path);
    const struct {
        TModbusProtokoll Protocol;
        std::string Said;
    } Cases[] = {
        {mbpKabelCheck, SerialLinesOnlyText(mbpKabelCheck)},
        {mbpTCP, TcpHostMissingText},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Said);
        Device().iModbusProtokoll = Case.Protocol;
        // With the host cleared, TCP is refused for its missing host.
        Device().oTcpHost.clear();
        EXPECT_EQ(Commands.StartLink(), Case.Said);
        EXPECT_EQ(Commands.StartPolling(), Case.Said);
        EXPECT_FALSE(Service.LineOpen());
        EXPECT_FALSE(Service.LineKept());
        EXPECT_FALSE(Service.Polling());
    }
}

TEST_F(LinkCommands, PollingOpensTheLineFirstAndStaysOffWhenItWillNotOpen)
{
    Plug();
    Device().SelectComPort(Path);
    // A successful start returns no text and opens the line itself before polling.
    EXPECT_EQ(Commands.StartPolling(), std::nullopt);
    EXPECT_TRUE(Service.LineOpen());
    EXPECT_TRUE(Service.Polling());
    EXPECT_TRUE(ReadsGood());
    EXPECT_EQ(Service.Addresses(), std::vector<uint8_t>{TSimulatedGasMonitor::DefaultAddress});

    // Another address: what the old one answered is not shown as its.
    Commands.StopLink();
    EXPECT_FALSE(Service.Polling());
    // The counter must have been filled by good reads, or its reset to 0 below would prove
    // nothing.
    ASSERT_NE(Device().iSensorReadCounter, 0);
    Device().iModbusAdress = 9;
    Commands.StartLink();
    // Starting the link at address 9 clears what address 3 answered, and the service polls only 9.
    EXPECT_EQ(Device().iSensorReadCounter, 0);
    EXPECT_EQ(Service.Addresses(), std::vector<uint8_t>{9});
    Commands.StopLink();

    // This file does not exist: the start throws instead of returning text and leaves the line
    // closed with polling off.
    Device().SelectComPort(Dir.File("ttyNone"));
    EXPECT_ANY_THROW(Commands.StartPolling());
    EXPECT_FALSE(Service.LineOpen());
    EXPECT_FALSE(Service.Polling());
}

TEST_F(LinkCommands, AnotherPortChosenEndsTheWaitForTheAdapter)
{
    // The by-id link is chosen before any adapter exists; AwaitPort makes the service wait for it.
    Device().SelectComPort(Link.string());
    Service.AwaitPort();
    EXPECT_EQ(Commands.StartPollingAtLaunch(), std::nullopt);
    EXPECT_TRUE(Service.WaitingForAdapter());
    EXPECT_TRUE(Service.Polling()) << "from when the port opens";
    EXPECT_FALSE(Service.LineOpen()) << "nothing opened before it is there";

    // Choosing a port ends the wait and the line is no longer kept, so plugging in and announcing
    // ports afterwards opens nothing within 300 ms.
    Commands.PortChosen();
    EXPECT_FALSE(Service.WaitingForAdapter());
    EXPECT_FALSE(Service.LineKept());
    Plug();
    Service.PortsChanged();
    EXPECT_FALSE(Run(300ms, [&] { return Service.LineOpen(); })) << "the line does not open by itself";

    // An open line is no wait: choosing a port leaves it open.
    Device().SelectComPort(Path);
    Commands.StartLink();
    Commands.PortChosen();
    EXPECT_TRUE(Service.LineOpen());
}

// Before a scan, after it: closed, open, polling, or awaited with polling on.
TEST_F(LinkCommands, ALineLentToAScanIsGivenBackAsItWas)
{
    struct TState {
        bool Open, Polling, Waiting;
        // The defaulted comparison makes the assertions compare all three fields at once.
        bool operator==(const TState&) const = default;
    };
    const auto Now = [&] { return TState{Service.LineOpen(), Service.Polling(), Service.WaitingForAdapter()}; };
    const struct {
        const char* Name;
        std::function<void()> Set;
        TState Expected;
    } Cases[] = {
        {"closed", [] {}, {false, false, false}},
        {"open", [&] { Commands.StartLink(); }, {true, false, false}},
        {"polling", [&] { Commands.StartPolling(); }, {true, true, false}},
        {"awaited",
         [&] {
             // A name that is never plugged in, so this case stays waiting with polling on.
             Device().SelectComPort(Dir.File("usb-Not_Yet_Here-if00-port0"));
             Service.AwaitPort();
             Commands.StartPollingAtLaunch();
         },
         {false, true, true}},
    };
    // Plugged once for every case; each case selects Path again, since the awaited case selects
    // another file.
    Plug();
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Device().SelectComPort(Path);
        Case.Set();
        ASSERT_EQ(Now(), Case.Expected);
        // Lending closes the line and keeps nothing, so it stays closed for the whole 200 ms;
        // giving back returns no text and restores the state from before.
        const TLinkCommands::TLent Lent = Commands.LendLine();
        EXPECT_FALSE(Service.LineOpen()) << "the scan has the port to itself";
        EXPECT_FALSE(Service.LineKept());
        EXPECT_FALSE(Run(200ms, [&] { return Service.LineOpen(); }));
        EXPECT_EQ(Commands.GiveBack(Lent), std::nullopt);
        EXPECT_EQ(Now(), Case.Expected);
        // Only a line that was polling without waiting must read well again; in the awaited case
        // nothing exists at its path.
        if (Case.Expected.Polling && !Case.Expected.Waiting) {
            EXPECT_TRUE(ReadsGood());
        }
        // Each case starts from a closed line.
        Commands.StopLink();
    }
}

}  // namespace
}  // namespace zelvo
