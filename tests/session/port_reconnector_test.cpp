// Unplug and return over pseudo-terminals: a test by-id folder with a link to
// the line; the line goes (unplug), a new one comes under another name and
// the link moves to it (return). The session's link reopens there and
// polling (a poll service that leaves the line to the reconnector) resumes.

#include "device/zelvo_modbus.h"
#include "service_run.h"
#include "session/port_reconnector.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"
#include "sim/simulated_gas_monitor.h"

#include "modbus/event_loop.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using TSteady = std::chrono::steady_clock;
namespace fs = std::filesystem;

class Reconnect : public ::testing::Test {
protected:
    Reconnect()
    {
        Plug();
        Reconnector = std::make_unique<TPortReconnector>(Session, [] { return TSerialPortInfos(); }, Dir.Path().string());
        Changes = Reconnector->WaitingChanged.Add([this](bool Waiting) { History.push_back(Waiting); });
        Good = Service.Read.Add([this](const TPollRead& Read) { GoodReads += Read.Outcome.Ok; });
    }

    // An adapter (the simulated monitor on a new pseudo-terminal) and its
    // by-id link.
    void Plug()
    {
        Adapter.Plug();
        Path = Adapter.Path();
    }

    // Runs the loop as a program does: polls while the link is open, looks
    // for the adapter while it waits.
    bool Run(std::chrono::milliseconds For, const std::function<bool()>& Done)
    {
        const auto End = TSteady::now() + For;
        while (TSteady::now() < End && !Done()) {
            if (Session.Connection().Active())
                Service.Tick(TSteady::now());
            else if (Reconnector->Tick())
                Service.StartPolling();
            rezidiz::RunUntil(Done, 20ms);
        }
        return Done();
    }

    TTempDir Dir;
    fs::path Link = Dir.Path() / "usb-Zelvo_Test_Adapter_0001-if00-port0";
    sessiontest::TPluggedAdapter Adapter{Link};
    std::string Path;
    TZelvoSession Session;
    TPollService Service{Session, {TSimulatedGasMonitor::DefaultAddress}};
    std::unique_ptr<TPortReconnector> Reconnector;
    std::vector<bool> History;
    int GoodReads = 0;
    TListenerHandle Changes;
    TListenerHandle Good;
};

TEST_F(Reconnect, TheLinkFollowsTheAdapterToItsNewNameAndPollingResumes)
{
    Session.Device().iModbusAdress = TSimulatedGasMonitor::DefaultAddress;
    Session.Device().Start(mbpRTU, Path, TSimulatedGasMonitor::DefaultAddress);
    EXPECT_EQ(Reconnector->Identity().ById, Link.string());
    Service.SetInterval(100ms);
    Service.StartPolling();
    ASSERT_TRUE(Run(2s, [&] { return GoodReads >= 1; }));

    const std::string OldPath = Path;
    // Unplugged: the line goes, and with it the by-id link, as udev removes
    // it. Left dangling, it could meet another test's new terminal.
    Adapter.Unplug();
    ASSERT_TRUE(Run(2s, [&] { return Reconnector->Waiting(); }));
    EXPECT_FALSE(Session.Connection().Active());
    // Nothing there yet: it keeps waiting.
    EXPECT_FALSE(Run(300ms, [&] { return !Reconnector->Waiting(); }));

    // Back, under another name: the old one is taken by then.
    const auto Held = testsupport::HoldUntilTaken(OldPath);
    Plug();
    ASSERT_NE(Path, OldPath);
    const int Before = GoodReads;
    const auto Returned = TSteady::now();
    ASSERT_TRUE(Run(2s, [&] { return GoodReads > Before; }));
    EXPECT_LT(TSteady::now() - Returned, 2s);
    EXPECT_EQ(Session.Connection().Port(), Path);
    EXPECT_EQ(Session.Device().SelectedComPort(), Path);
    EXPECT_FALSE(Reconnector->Waiting());
    EXPECT_EQ(History, (std::vector<bool>{true, false}));
}

TEST_F(Reconnect, AClosedLinkIsNoUnplug)
{
    Session.Device().Start(mbpRTU, Path, TSimulatedGasMonitor::DefaultAddress);
    Session.Device().Close();
    Adapter.Unplug();
    EXPECT_FALSE(Run(200ms, [&] { return Reconnector->Waiting(); }));
    EXPECT_FALSE(Reconnector->Tick());
    EXPECT_TRUE(History.empty());
}

}  // namespace
}  // namespace zelvo
