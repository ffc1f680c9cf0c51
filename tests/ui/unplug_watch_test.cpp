// The viewer while its adapter is unplugged and comes back under another
// name: one calm status text, no error box, and the link open again with
// polling going on, both through the poll service that keeps the line.

#include "device/zelvo_modbus.h"
#include "ports/port_watcher.h"
#include "session/poll_service.h"
#include "session/port_reconnector.h"
#include "sim/simulated_gas_monitor.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"
#include "ui/main_window.h"
#include "ui/poll_timer.h"
#include "ui/viewer_actions.h"
#include "ui_fixtures.h"

#include <QAction>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zelvo::uitest {
namespace {

namespace fs = std::filesystem;

// Reports no serial ports at all, so the watcher can only learn of an adapter from the link the
// test makes and removes in Folder.
class TNoPorts : public TPortSource {
public:
    TSerialPortInfos Ports() override { return {}; }
};

TEST(UnplugWatch, TheWindowWaitsCalmlyAndTheLinkReturns)
{
    const TTempDir Temp;
    const fs::path Folder = Temp.Path();
    const fs::path Link = Folder / "usb-Zelvo_Test-if00-port0";
    TMainWindowOptions Options;
    Options.SettingsFile = (Folder / "s.dat").string();
    Options.Screens = [] { return std::vector<QRect>{QRect(0, 0, 1920, 1080)}; };
    // The watcher is pointed at Folder, where the link named like a by-id entry appears, vanishes
    // and reappears.
    Options.PortWatcher = std::make_shared<TPortWatcher>(std::make_unique<TNoPorts>(),
                                                         TPortWatcherOptions{Folder.string(), "/proc"});
    TRecordedExceptions Errors;
    {
        auto Monitor = std::make_unique<TSimulatedGasMonitor>();
        const std::string First = Monitor->StartOnPseudoTerminal();
        fs::create_symlink(First, Link);
        // The link already exists when the window is built, so the watcher starts out seeing the
        // adapter present.
        TfrmMain Window(Options);
        Window.ZelvoModbus1->iModbusAdress = TSimulatedGasMonitor::DefaultAddress;
        Window.SelectComPort(First);
        Window.StartLink();
        ASSERT_TRUE(Window.ZelvoModbus1->oZelvoModbusConnection->Active());
        std::vector<TLineEventKind> Lines;
        const TListenerHandle OnLine =
            Window.Poll->Line.Add([&Lines](const TLineEvent& Event) { Lines.push_back(Event.Kind); });

        // A 100 ms interval keeps every wait below well inside its timeout.
        Window.Actions->PollInterval->setValue(100);
        Window.SetPolling(true);
        int Polls = 0;
        QObject::connect(&Window, &TfrmMain::Polled, [&Polls] { ++Polls; });
        ASSERT_TRUE(WaitFor([&] { return Polls > 0; }, 3000));

        // Unplugged: the next poll meets the lost line. The by-id link goes
        // too, as udev removes it.
        Monitor.reset();
        fs::remove(Link);
        // The streamed text is evaluated only on failure and shows what the window says instead.
        ASSERT_TRUE(WaitFor([&] { return Window.StatusText() == QString::fromUtf8(AdapterUnpluggedText); }, 3000))
            << Window.StatusText().toStdString() << " active " << Window.ZelvoModbus1->oZelvoModbusConnection->Active();
        EXPECT_FALSE(Window.ZelvoModbus1->oZelvoModbusConnection->Active());
        EXPECT_TRUE(Window.Poll->WaitingForAdapter());
        EXPECT_TRUE(Window.Actions->PollContinuously->isChecked()) << "polling is kept while the adapter is away";

        // Keeping the old name held makes the new pseudo-terminal get another one, which the next
        // assertion needs; the new link therefore points at a different path than the one
        // selected.
        const auto Held = testsupport::HoldUntilTaken(First);  // the old name is gone
        Monitor = std::make_unique<TSimulatedGasMonitor>();
        const std::string Second = Monitor->StartOnPseudoTerminal();
        ASSERT_NE(Second, First);
        fs::create_symlink(Second, Link);
        // The window must find the new name through the link alone, since the port source reports
        // nothing.
        ASSERT_TRUE(WaitFor([&] { return Window.ZelvoModbus1->oZelvoModbusConnection->Active(); }, 2000));
        EXPECT_EQ(Window.ZelvoModbus1->oZelvoModbusConnection->Port(), Second);
        EXPECT_EQ(Window.ZelvoModbus1->SelectedComPort(), Second);
        // Polling goes on by itself, with good reads again.
        EXPECT_TRUE(Window.Polling->Active());
        EXPECT_TRUE(Window.Actions->PollContinuously->isChecked());
        const int Before = Polls;
        // More polls alone are not enough: the figures must also count as live, so the reads after
        // the return have to be good.
        EXPECT_TRUE(WaitFor([&] { return Polls > Before && Window.Poll->Figures().Freshness.State(
                                                               std::chrono::steady_clock::now()) == fsLive; },
                            3000));
        // Exactly one event of each kind in this order; a repeated lost or waiting event would
        // fail here.
        EXPECT_EQ(Lines, (std::vector<TLineEventKind>{lkLost, lkWaiting, lkBack}));
        // Closes the link while the monitor still exists, before both go out of scope.
        Window.StopLink();
    }
    // gtest evaluates the streamed message only on failure, so front() is never called on an empty
    // list.
    EXPECT_TRUE(Errors.Messages.empty()) << Errors.Messages.front();
}

// A saved adapter that is not plugged in when the viewer starts stays chosen;
// when it comes, the link starts on it and polling goes on as it was.
TEST(UnplugWatch, ASavedAdapterAbsentAtStartIsStartedWhenItComes)
{
    const TTempDir Temp;
    const fs::path Folder = Temp.Path();
    const fs::path Link = Folder / "usb-Zelvo_Test-if00-port0";
    {
        // Written before the window is built so that it starts with this port, address and
        // polling; the port is the link, which does not exist yet.
        std::ofstream Settings(Folder / "s.dat");
        Settings << "[Modbus]\nComPort=" << Link.string() << "\nAdresse=" << int(TSimulatedGasMonitor::DefaultAddress)
                 << "\nProtokoll=0\n[Live]\nPolling=1\nPollInterval=100\n";
    }
    TMainWindowOptions Options;
    Options.SettingsFile = (Folder / "s.dat").string();
    Options.Screens = [] { return std::vector<QRect>{QRect(0, 0, 1920, 1080)}; };
    Options.PortWatcher = std::make_shared<TPortWatcher>(std::make_unique<TNoPorts>(),
                                                         TPortWatcherOptions{Folder.string(), "/proc"});
    TRecordedExceptions Errors;
    {
        TfrmMain Window(Options);
        EXPECT_EQ(Window.ZelvoModbus1->SelectedComPort(), Link.string());
        // With no file behind the saved port, the start must leave the link closed and must not
        // fail.
        Window.StartPollingAtLaunch(false);
        EXPECT_FALSE(Window.ZelvoModbus1->oZelvoModbusConnection->Active());

        TSimulatedGasMonitor Monitor;
        fs::create_symlink(Monitor.StartOnPseudoTerminal(), Link);
        // The checks that follow do not wait, so the link and polling have to start within this
        // call.
        Window.RefreshPorts();
        EXPECT_TRUE(Window.ZelvoModbus1->oZelvoModbusConnection->Active());
        EXPECT_TRUE(Window.Polling->Active());
        EXPECT_TRUE(Window.Actions->PollContinuously->isChecked());
        // The protocol name is only known after a read has answered, which proves polling really
        // runs on the new line.
        EXPECT_TRUE(WaitFor([&] { return Window.ZelvoModbus1->ModbusTyp() == "Zelvo-Protokoll 1"; }, 3000));
        Window.StopLink();
    }
    EXPECT_TRUE(Errors.Messages.empty()) << Errors.Messages.front();
}

}  // namespace
}  // namespace zelvo::uitest
