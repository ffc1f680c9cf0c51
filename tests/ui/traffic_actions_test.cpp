// The viewer's traffic panel and listen-only mode in the main window: a
// master polls the simulated gas monitor on a line the viewer only hears; the
// grid fills from the heard replies, the status bar says "(listen only)",
// nothing is sent, and the line cap is kept in the settings file.

#include "ui/traffic_actions.h"

#include "common/ini_file.h"
#include "device/zelvo_modbus.h"
#include "modbus/client.h"
#include "modbus/connection.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"
#include "sim/simulated_gas_monitor.h"
#include "support/pty_tap.h"
#include "support/temp_dir.h"
#include "ui/main_window.h"
#include "ui/modbus_view.h"
#include "ui/modbus_view_cells.h"
#include "ui/traffic_panel.h"
#include "ui/viewer_actions.h"
#include "ui_fixtures.h"

#include <QAction>
#include <QTableView>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using namespace rezidiz;

class TrafficActions : public ::testing::Test {
protected:
    TrafficActions()
    {
        // Each test gets its own temporary folder for the settings file, one fixed 1920x1080
        // screen, and a port probe that lists only the tap's path, so the window finds that port
        // and no other.
        Folder = Temp.Path();
        Options.SettingsFile = (Folder / "ZelvoModbusViewer.dat").string();
        Options.Screens = [] { return std::vector<QRect>{QRect(0, 0, 1920, 1080)}; };
        // The probe captures this and reads Tap later, when the window asks for ports, so the
        // fixture must outlive every window built from Options.
        Options.ComPortProbe = [this] { return std::vector<std::string>{Tap.TapPath()}; };
    }

    testsupport::TPtyTap Tap;
    TTempDir Temp;
    fs::path Folder;
    TMainWindowOptions Options;
    uitest::TRecordedExceptions Errors;
};

TEST_F(TrafficActions, ListenOnlyFillsTheGridFromHeardRepliesAndSendsNothing)
{
    TSimulatedGasMonitor Monitor;
    // The monitor answers on side B of the tap, and the test's own master below talks on side A;
    // the window opens the path from the probe, so it can only overhear the exchange.
    Monitor.Start(Tap.PathB());
    TfrmMain Window(Options);
    Window.resize(1600, 1000);
    Window.show();
    TTrafficActions& Traffic = *Window.Traffic;
    // The panel starts hidden, and the traffic action shows it.
    EXPECT_FALSE(Traffic.Panel()->isVisible());
    Traffic.TrafficAction()->trigger();
    EXPECT_TRUE(Traffic.Panel()->isVisible());

    // Listen-only must leave the window's connection open, or nothing could be heard.
    Traffic.ListenOnlyAction()->trigger();
    ASSERT_TRUE(Traffic.ListenOnly().Active());
    ASSERT_TRUE(Window.ZelvoModbus1->oZelvoModbusConnection->Active());

    TModbusConnection Master;
    Master.SetPort(Tap.PathA());
    Master.SetBaudRate(br9600);
    Master.SetParity(psNone);
    Master.Open();
    TModbusClient Client;
    Client.SetConnection(&Master);
    Client.SetServerAddress(TSimulatedGasMonitor::DefaultAddress);
    TRegValues Image;
    Client.OnHoldingRegistersRead = [&](TModbusClient*, const TTransactionInfo&, uint16_t, uint16_t,
                                        const TRegValues& Values) { Image = Values; };
    // This read is the test's request, not the viewer's; the viewer only hears it and the
    // monitor's reply.
    Client.ReadHoldingRegisters(0, SensorRegisterCount);
    // Waiting for both the master's reply and exactly one heard image keeps the comparisons below
    // from racing the viewer.
    ASSERT_TRUE(uitest::WaitFor([&] { return !Image.empty() && Traffic.ListenOnly().ImagesHeard() == 1; }));
    EXPECT_TRUE(std::equal(Image.begin(), Image.end(), Window.ZelvoModbus1->oSensorData.begin()));
    EXPECT_EQ(Window.ZelvoModbus1->oModbusType, mdtV6);
    // The grid shows the heard image as it was handed to it.
    const auto Cell = [&](int32_t Row, int32_t Column) {
        return Window.ModbusView1->model()->index(Row, Column).data().toString();
    };
    EXPECT_EQ(Cell(row::Generation, 1), "Zelvo-Protokoll 1");
    EXPECT_EQ(Cell(row::ReadCounter, 1), QString::number(Image[reg::ReadCounter]));
    EXPECT_EQ(Cell(31, FirstRegisterColumn + 1), RegisterValueText(Image[31]));
    EXPECT_TRUE(Window.StatusText().endsWith(QStringLiteral("(listen only)"))) << Window.StatusText().toStdString();
    // Two rows are expected: the master's request and the monitor's reply, both as heard.
    ASSERT_TRUE(uitest::WaitFor([&] { return Traffic.Panel()->View()->model()->rowCount() == 2; }));
    // No bytes sent through the tap and no poll requests counted together show that listening sent
    // nothing.
    EXPECT_EQ(Tap.TapSent(), 0u);
    EXPECT_EQ(Window.Poll->Figures().Counters.Counts().Requests, 0u);
    // A picture is saved only when the environment variable names a file.
    if (const QString Shot = qEnvironmentVariable("ZELVO_LISTEN_SCREENSHOT"); !Shot.isEmpty())
        Window.grab().save(Shot);

    // Triggering the action again ends listening, which closes the connection and puts it back in
    // client mode.
    Traffic.ListenOnlyAction()->trigger();
    EXPECT_FALSE(Window.ZelvoModbus1->oZelvoModbusConnection->Active());
    EXPECT_EQ(Window.ZelvoModbus1->oZelvoModbusConnection->ConnectionMode(), cmClient);
    EXPECT_TRUE(Errors.Messages.empty());
}

// Listening that begins on a polled link shows its check mark, and it goes
// when the port is lost; reads are refused with a word, since listening
// sends nothing.
TEST_F(TrafficActions, ListenOnlyShowsItsStateAndReadsSayWhyTheyDoNothing)
{
    uitest::TDemoLine Line;
    // This replaces the fixture's probe, so the window opens the demo line and not the tap.
    Options.ComPortProbe = [&Line] { return std::vector<std::string>{Line.Path()}; };
    TfrmMain Window(Options);
    Window.show();
    QApplication::setActiveWindow(&Window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    // Polling until the V6 type is detected makes listening start on a link that has already been
    // polled.
    Window.SetPolling(true);
    ASSERT_TRUE(uitest::WaitFor([&] { return Window.ZelvoModbus1->oModbusType == mdtV6; }));

    QAction* Listen = Window.Traffic->ListenOnlyAction();
    Listen->trigger();
    ASSERT_TRUE(Window.Traffic->ListenOnly().Active());
    // The check mark may only appear after the event loop runs, so wait for it, then check again
    // after 50 ms that it stayed set.
    EXPECT_TRUE(uitest::WaitFor([&] { return Listen->isChecked(); }, 500));
    QTest::qWait(50);
    EXPECT_TRUE(Listen->isChecked());

    // The request count is taken now so any read that slipped through would raise it.
    const auto Requests = Window.Poll->Figures().Counters.Counts().Requests;
    const QString Why = QString::fromUtf8("Listen only sends nothing: uncheck Connection \u2192 Listen only to read "
                                          "the device");
    ASSERT_TRUE(Window.Actions->ReadOnce->isEnabled());
    // F5 and continuous polling are both refused with the same message, and continuous polling
    // stays unchecked.
    QTest::keyClick(&Window, Qt::Key_F5);
    EXPECT_EQ(Window.StatusText(), Why);
    Window.SetStatusText({});
    Window.Actions->PollContinuously->trigger();
    EXPECT_EQ(Window.StatusText(), Why);
    EXPECT_FALSE(Window.Actions->PollContinuously->isChecked());
    QTest::qWait(100);
    EXPECT_EQ(Window.Poll->Figures().Counters.Counts().Requests, Requests);

    // The port goes away: listening ends, and the menu says so.
    Line.Monitor().Stop();
    // Listening ends on its own once the port is lost; up to 3 s are allowed for that.
    EXPECT_TRUE(uitest::WaitFor([&] { return !Window.Traffic->ListenOnly().Active(); }, 3000));
    EXPECT_TRUE(uitest::WaitFor([&] { return !Listen->isChecked(); }, 500));
}

TEST_F(TrafficActions, LineCapIsKeptInTheSettingsFile)
{
    {
        TfrmMain Window(Options);
        EXPECT_EQ(Window.Traffic->Panel()->LineCap(), 10000u);
        Window.Traffic->Panel()->SetLineCap(2500);
        EXPECT_TRUE(Window.close());
    }
    // The fallback of 0 makes a missing key fail the check instead of passing on a default.
    EXPECT_EQ(TIniFile(Options.SettingsFile).ReadInteger("Traffic", "LineCap", 0), 2500);
    TfrmMain Again(Options);
    EXPECT_EQ(Again.Traffic->Panel()->LineCap(), 2500u);
    // The session's traffic ring follows the saved cap too, not only the panel.
    EXPECT_EQ(Again.Session->Traffic().Capacity(), 2500u);
}

}  // namespace
}  // namespace zelvo
