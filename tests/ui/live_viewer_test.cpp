// The viewer as a live monitoring tool: polling from its event loop, the
// freshness of what it shows, the link's counters and the live settings,
// against the simulated gas monitor and a silent line on pseudo-terminals.

#include "common/ini_file.h"
#include "recording/session_snapshot.h"
#include "device/image_indices.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"
#include "sim/demo_device.h"
#include "support/pty_pair.h"
#include "ui/counters_panel.h"
#include "ui/freshness_indicator.h"
#include "ui/modbus_view_cells.h"
#include "ui/poll_timer.h"
#include "ui/recording_ui.h"
#include "ui/viewer_actions.h"
#include "window_fixture.h"

#include <QAction>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <optional>

namespace zelvo::uitest {
namespace {

using LiveViewer = WindowTest;

// Polling from the tool bar starts the link and reads the device again and
// again; the state is live, the counters count every request and no write,
// and Reset sets them back.
TEST_F(LiveViewer, PollingShowsLiveDataAndCountsTheRequests)
{
    TDemoLine Line;
    Probe.Ports = {Line.Path()};
    TfrmMain Window(Options);
    Window.show();
    // A truthful first start: nothing read, nothing current, no date.
    EXPECT_EQ(Window.ModbusView1->model()->index(row::LastDataRead, 1).data().toString(), "");
    EXPECT_FALSE(Window.ModbusView1->DataCurrent());
    EXPECT_EQ(Window.Freshness->Line(), "No data yet");

    Window.Actions->PollInterval->setValue(100);
    Window.Actions->PollContinuously->trigger();
    ASSERT_TRUE(Window.ZelvoModbus1->oZelvoModbusConnection->Active());
    ASSERT_TRUE(WaitFor([&] { return Window.Poll->Figures().Counters.Counts().Normal >= 3; }));
    Window.UpdateLiveState();
    EXPECT_EQ(Window.Freshness->State(), fsLive);
    EXPECT_TRUE(Window.Freshness->Line().startsWith("Live \u00B7 data age ")) << Window.Freshness->Line().toStdString();
    EXPECT_TRUE(Window.ModbusView1->DataCurrent());
    EXPECT_EQ(Window.ModbusView1->LinkStateText(), "Live");
    EXPECT_EQ(Window.ModbusView1->LinkStateToolTip(), "Live");
    EXPECT_NE(Window.ModbusView1->model()->index(row::LastDataRead, 1).data().toString(), "");
    // The simulated monitor's H2 sensor has a thermocouple break: no value.
    EXPECT_EQ(Window.ModbusView1->model()->index(row::FirstSensor + 6, 0).data().toString(), "Thermocouple break");
    EXPECT_EQ(Window.ModbusView1->model()->index(row::FirstSensor + 6, 2).data().toString(), "\u2014 H2");
    const TLinkCounts Counts = Window.Poll->Figures().Counters.Counts();
    EXPECT_EQ(Counts.Writes, 0u);
    EXPECT_EQ(Counts.RequestsByFunction[3], Counts.Requests);
    EXPECT_TRUE(Window.Counters->Line().endsWith("Writes 0"));
    EXPECT_TRUE(Window.Counters->toolTip().startsWith("Function 3: ")) << Window.Counters->toolTip().toStdString();

    Window.Counters->ResetButton()->click();
    EXPECT_EQ(Window.Counters->Line(), CountersLine(TLinkCounts{}));
    EXPECT_TRUE(Errors.Messages.empty());
}

// --demo: the simulated device, the link and polling start together, and
// live data is there within a second.
TEST_F(LiveViewer, DemoStartIsLiveWithinASecond)
{
    TfrmMain Window(Options);
    TDemoDevice Demo;
    Window.SelectComPort(Demo.Start(*Window.ZelvoModbus1));
    Window.show();
    QElapsedTimer Clock;
    Clock.start();
    Window.StartPollingAtLaunch(true);
    EXPECT_TRUE(Window.Actions->PollContinuously->isChecked());
    ASSERT_TRUE(WaitFor(
        [&] {
            Window.UpdateLiveState();
            return Window.Freshness->State() == fsLive;
        },
        1000));
    RecordProperty("DemoLiveMilliseconds", int(Clock.elapsed()));
    EXPECT_TRUE(Window.ModbusView1->DataCurrent());
    EXPECT_EQ(Window.ModbusView1->model()->index(row::Generation, 1).data().toString(), "Zelvo-Protokoll 1");
    Window.close();
    EXPECT_TRUE(Errors.Messages.empty());
}

// Stopping the link stops polling at once and leaves the values visible but
// greyed out, with the time since the last good read beside the lamp.
TEST_F(LiveViewer, StoppedLinkGreysTheValuesAndEndsPolling)
{
    TDemoLine Line;
    Probe.Ports = {Line.Path()};
    TfrmMain Window(Options);
    Window.show();
    Window.Actions->PollInterval->setValue(100);
    Window.Actions->PollContinuously->trigger();
    ASSERT_TRUE(WaitFor([&] { return Window.Poll->Figures().Counters.Counts().Normal >= 2; }));
    const QString Value = Window.ModbusView1->model()->index(row::FirstSensor, 1).data().toString();

    Window.Actions->StopLink->trigger();
    EXPECT_FALSE(Window.Actions->PollContinuously->isChecked());
    EXPECT_FALSE(Window.Polling->Active());
    EXPECT_EQ(Window.Freshness->State(), fsNoLink);
    EXPECT_FALSE(Window.ModbusView1->DataCurrent());
    EXPECT_EQ(Window.ModbusView1->LinkStateText(), "No link");
    EXPECT_EQ(Window.ModbusView1->LinkStateToolTip(), "No link, last good read 0 s ago");
    EXPECT_TRUE(Window.Freshness->Line().startsWith("No link, last good read 0 s ago"));
    EXPECT_EQ(Window.ModbusView1->model()->index(row::FirstSensor, 1).data().toString(), Value);
    const uint64_t Requests = Window.Poll->Figures().Counters.Counts().Requests;
    QTest::qWait(300);
    EXPECT_EQ(Window.Poll->Figures().Counters.Counts().Requests, Requests);

    // Started again, nothing has answered yet: the old values are no news.
    Window.StartLink();
    Window.UpdateLiveState();
    EXPECT_EQ(Window.Freshness->State(), fsUnknown);
    EXPECT_FALSE(Window.ModbusView1->DataCurrent());
    EXPECT_EQ(Window.ModbusView1->LinkStateText(), "No data yet");
    EXPECT_TRUE(Window.ModbusView1->LinkStateToolTip().startsWith("No data yet, last good read "));
    EXPECT_EQ(Window.ModbusView1->model()->index(row::FirstSensor, 1).data().toString(), Value);
    EXPECT_TRUE(Errors.Messages.empty());
}

// Failed reads do not end polling; after three the state is "no link" while
// the link stays open, and the next good read is live again.
TEST_F(LiveViewer, FailuresKeepPollingAndTurnIntoNoLinkUntilTheDeviceAnswers)
{
    TDemoLine Line;
    Probe.Ports = {Line.Path()};
    TfrmMain Window(Options);
    Window.show();
    Window.ZelvoModbus1->oZelvoModbusConnection->SetReceiveTimeout(100);
    Window.Actions->PollInterval->setValue(100);
    Window.Actions->PollContinuously->trigger();
    ASSERT_TRUE(WaitFor([&] { return Window.Poll->Figures().Counters.Counts().Normal >= 1; }));

    Line.Monitor().SetFault({sfSilent});
    const uint64_t TimeoutsBefore = Window.Poll->Figures().Counters.Counts().Timeouts;
    ASSERT_TRUE(WaitFor([&] {
        Window.UpdateLiveState();
        return Window.Freshness->State() == fsNoLink;
    }));
    EXPECT_GE(Window.Poll->Figures().Counters.Counts().Timeouts, TimeoutsBefore + 3);
    EXPECT_FALSE(Window.ModbusView1->DataCurrent());
    // One signal: the lamp and the word say what happens.
    EXPECT_EQ(Window.ModbusView1->LinkStateText(), "No reply from address 3");
    EXPECT_EQ(Window.ModbusView1->LinkImage(), ImageStop);
    EXPECT_TRUE(Window.Actions->PollContinuously->isChecked());
    EXPECT_TRUE(Window.ZelvoModbus1->oZelvoModbusConnection->Active());

    Line.Monitor().SetFault({});
    ASSERT_TRUE(WaitFor([&] {
        Window.UpdateLiveState();
        return Window.Freshness->State() == fsLive;
    }));
    EXPECT_TRUE(Window.ModbusView1->DataCurrent());
    EXPECT_TRUE(Errors.Messages.empty());
}

// The status bar shows the figures every listener of the poll service is
// handed for the same run, good reads and timeouts alike: the counters line
// and the freshness of the last read; the viewer's snapshot says the same.
TEST_F(LiveViewer, TheStatusBarShowsTheFiguresTheServiceHandsOut)
{
    TDemoLine Line;
    Probe.Ports = {Line.Path()};
    TfrmMain Window(Options);
    Window.show();
    std::optional<TPollRead> Last;
    const TListenerHandle OnRead = Window.Poll->Read.Add([&Last](const TPollRead& Read) { Last = Read; });
    Window.ZelvoModbus1->oZelvoModbusConnection->SetReceiveTimeout(100);
    Window.Actions->PollInterval->setValue(100);
    Window.Actions->PollContinuously->trigger();
    ASSERT_TRUE(WaitFor([&] { return Last && Last->Figures.Counters.Counts().Normal >= 3; }));
    Line.Monitor().SetFault({sfSilent});
    ASSERT_TRUE(WaitFor([&] { return Last->Figures.Counters.Counts().Timeouts >= 2; }));
    Window.Actions->PollContinuously->trigger();  // off
    ASSERT_TRUE(WaitFor([&] { return !Window.Poll->Pending(); }));

    const TLinkCounts Counts = Last->Figures.Counters.Counts();
    EXPECT_EQ(Window.Counters->Line(), CountersLine(Counts));
    EXPECT_EQ(Counts.Requests, Window.Poll->Figures().Counters.Counts().Requests);
    const TFreshness State = Last->Figures.Freshness.State(std::chrono::steady_clock::now());
    EXPECT_EQ(Window.Freshness->State(), State);
    EXPECT_EQ(Window.ModbusView1->LinkStateText(),
              QString::fromStdString(Last->Figures.Freshness.StateWord(std::chrono::steady_clock::now())));
    EXPECT_EQ(Last->Figures.Freshness.FailuresInARow(), Window.Poll->Figures().Freshness.FailuresInARow());
    // Shown and taken at the same moment: the texts count whole seconds.
    Window.UpdateLiveState();
    const auto Taken = Window.Recording->Snapshot().Snapshot();
    EXPECT_EQ(Taken["counters"]["requests"], Counts.Requests);
    EXPECT_EQ(Taken["counters"]["normal"], Counts.Normal);
    EXPECT_EQ(Taken["counters"]["timeouts"], Counts.Timeouts);
    EXPECT_EQ(Taken["freshness"]["state"], FreshnessName(Window.Freshness->State()));
    EXPECT_EQ(Taken["freshness"]["text"], Window.ModbusView1->LinkStateToolTip().toStdString());
    EXPECT_TRUE(Errors.Messages.empty());
}

// A device whose data set stands still while it answers: stale, in words.
TEST_F(LiveViewer, FrozenDeviceDataIsStale)
{
    TDemoLine Line;
    Line.Monitor().Server().SetFreezeAfter(std::chrono::seconds(0));
    Probe.Ports = {Line.Path()};
    TfrmMain Window(Options);
    Window.show();
    Window.Poll->SetStaleLimit(std::chrono::milliseconds(200));
    Window.Actions->PollInterval->setValue(100);
    Window.Actions->PollContinuously->trigger();
    ASSERT_TRUE(WaitFor([&] {
        Window.UpdateLiveState();
        return Window.Freshness->State() == fsStale;
    }));
    EXPECT_TRUE(Window.Freshness->Line().startsWith("Device data unchanged for ")) << Window.Freshness->Line().toStdString();
    EXPECT_TRUE(Window.ModbusView1->DataCurrent());  // current, only not changing
    EXPECT_TRUE(Errors.Messages.empty());
}

// Polling switched off is not stale data: nobody looks. The values stay
// bright for the stale limit after the last read, then grey.
TEST_F(LiveViewer, NotPollingIsSaidAndItsValuesGreyAfterTheStaleLimit)
{
    TDemoLine Line;
    Probe.Ports = {Line.Path()};
    TfrmMain Window(Options);
    Window.show();
    Window.Poll->SetStaleLimit(std::chrono::milliseconds(300));
    Window.Actions->PollInterval->setValue(100);
    Window.Actions->PollContinuously->trigger();
    ASSERT_TRUE(WaitFor([&] { return Window.Poll->Figures().Counters.Counts().Normal >= 2; }));
    Window.Actions->PollContinuously->trigger();  // off
    ASSERT_TRUE(WaitFor([&] { return !Window.Poll->Pending(); }));
    Window.ReadOnce();
    ASSERT_TRUE(WaitFor([&] { return !Window.Poll->Pending(); }));
    Window.UpdateLiveState();
    EXPECT_EQ(Window.Freshness->State(), fsNotPolling);
    EXPECT_EQ(Window.ModbusView1->LinkStateText(), "Not polling");
    EXPECT_TRUE(Window.ModbusView1->LinkStateToolTip().startsWith("Not polling \u2014 last read "));
    EXPECT_TRUE(Window.ModbusView1->DataCurrent());
    EXPECT_EQ(Window.ModbusView1->LinkImage(), ImageOkButton) << "the link works";

    QTest::qWait(400);
    Window.UpdateLiveState();
    EXPECT_EQ(Window.Freshness->State(), fsNotPolling) << "never stale while nobody reads";
    EXPECT_FALSE(Window.ModbusView1->DataCurrent());
    if (const QString Shot = qEnvironmentVariable("ZELVO_NOT_POLLING_SCREENSHOT"); !Shot.isEmpty())
        Window.grab().save(Shot);
    EXPECT_TRUE(Errors.Messages.empty());
}

// The grid's address changed to one where nothing answers: what the device
// at the old address sent is not shown under the new one, and lamp and word
// both say that address 5 does not reply.
TEST_F(LiveViewer, AnotherAddressShowsNothingOfTheOldOneAndSaysItDoesNotReply)
{
    TDemoLine Line;
    Probe.Ports = {Line.Path()};
    TfrmMain Window(Options);
    Window.show();
    Window.ZelvoModbus1->oZelvoModbusConnection->SetReceiveTimeout(100);
    Window.Actions->PollInterval->setValue(100);
    Window.Actions->PollContinuously->trigger();
    ASSERT_TRUE(WaitFor([&] { return Window.Poll->Figures().Counters.Counts().Normal >= 1; }));
    const auto Cell = [&](int32_t Row, int32_t Column) {
        return Window.ModbusView1->model()->index(Row, Column).data().toString();
    };
    ASSERT_EQ(Cell(row::Generation, 1), "Zelvo-Protokoll 1");

    Window.ZelvoModbus1->iModbusAdress = 5;
    Window.StartLink();
    EXPECT_EQ(Cell(row::Generation, 1), "???");
    EXPECT_EQ(Cell(row::LastDataRead, 1), "");
    EXPECT_EQ(Cell(0, FirstRegisterColumn + 1), "0000") << "register 0";
    ASSERT_TRUE(WaitFor([&] {
        Window.UpdateLiveState();
        return Window.Poll->Figures().Freshness.FailuresInARow() >= 1;
    }));
    Window.UpdateLiveState();
    EXPECT_EQ(Window.ModbusView1->LinkStateText(), "No reply from address 5");
    EXPECT_EQ(Window.ModbusView1->LinkImage(), ImageStop);
    EXPECT_FALSE(Window.ModbusView1->DataCurrent());
    if (const QString Shot = qEnvironmentVariable("ZELVO_NO_REPLY_SCREENSHOT"); !Shot.isEmpty())
        Window.grab().save(Shot);
    EXPECT_TRUE(Errors.Messages.empty());
}

// The longest time the event loop went without running a 10 ms timer that
// asks for a repaint of the grid, over Duration.
qint64 LongestStall(TfrmMain& Window, int Duration)
{
    qint64 Longest = 0;
    QElapsedTimer Clock;
    QTimer Heartbeat;
    Heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&Heartbeat, &QTimer::timeout, [&] {
        Longest = std::max(Longest, Clock.restart());
        Window.ModbusView1->viewport()->update();
    });
    Clock.start();
    Heartbeat.start(10);
    QTest::qWait(Duration);
    return std::max(Longest, Clock.elapsed());
}

// The window never waits for the line: polling a device that never answers,
// with 3 attempts of 1 s each, the event loop keeps running (a wait for the
// line would hold it up for a second or more) and no read queues behind the
// pending one.
TEST_F(LiveViewer, StaysResponsiveWhilePollingASilentDevice)
{
    testsupport::TPtyPair Silent;
    Probe.Ports = {Silent.SlavePath()};
    TfrmMain Window(Options);
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    rezidiz::TModbusConnection& Link = *Window.ZelvoModbus1->oZelvoModbusConnection;
    Link.SetReceiveTimeout(1000);
    Link.SetMaxRetries(3);
    Window.Actions->PollInterval->setValue(100);

    Window.Actions->PollContinuously->trigger();
    const qint64 Polling = LongestStall(Window, 1500);
    EXPECT_TRUE(Window.Actions->PollContinuously->isChecked());
    EXPECT_TRUE(Window.Poll->Pending());
    EXPECT_EQ(Link.CountPendingTransactions(nullptr), 0u);  // nothing queued behind the read
    RecordProperty("LongestStallMilliseconds", int(Polling));
    std::printf("longest event-loop stall while polling a silent device: %lld ms\n", (long long)Polling);
    if (Polling >= 100) {
        // A machine this busy stalls without any line as well: compare.
        Window.StopLink();
        const qint64 Idle = LongestStall(Window, 1500);
        std::printf("longest event-loop stall without polling: %lld ms\n", (long long)Idle);
        EXPECT_LT(Polling, 2 * Idle) << "without polling: " << Idle << " ms";
    }
    EXPECT_TRUE(Errors.Messages.empty());
}

// The poll interval, the stale limit and whether polling was on are kept;
// polling that was on at the end starts again with the next start.
TEST_F(LiveViewer, LiveSettingsAreKeptAndPollingResumes)
{
    TDemoLine Line;
    Probe.Ports = {Line.Path()};
    {
        TfrmMain Window(Options);
        Window.show();
        Window.Actions->PollInterval->setValue(250);
        Window.Actions->PollContinuously->trigger();
        ASSERT_TRUE(Window.Polling->Active());
        Window.close();
    }
    const TIniFile Ini(Options.SettingsFile);
    EXPECT_EQ(Ini.ReadInteger("Live", "PollInterval", 0), 250);
    {
        TfrmMain Again(Options);
        Again.StartPollingAtLaunch(false);
        EXPECT_EQ(Again.Actions->PollInterval->value(), 250);
        EXPECT_EQ(Again.Poll->Interval(), std::chrono::milliseconds(250));
        EXPECT_TRUE(Again.Actions->PollContinuously->isChecked());
        EXPECT_TRUE(Again.ZelvoModbus1->oZelvoModbusConnection->Active());
        EXPECT_TRUE(WaitFor([&] { return Again.Poll->Figures().Counters.Counts().Normal >= 1; }));
        Again.Actions->PollContinuously->trigger();  // off
        EXPECT_FALSE(Again.Polling->Active());
        Again.close();
    }
    {
        TfrmMain Third(Options);
        Third.StartPollingAtLaunch(false);
        EXPECT_FALSE(Third.Actions->PollContinuously->isChecked());
        EXPECT_FALSE(Third.ZelvoModbus1->oZelvoModbusConnection->Active());
    }
    EXPECT_TRUE(Errors.Messages.empty());
}

}  // namespace
}  // namespace zelvo::uitest
