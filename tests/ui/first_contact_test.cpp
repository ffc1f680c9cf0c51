// A first contact with a plant bus must not make the viewer a second master
// by itself: polling resumes at launch only on the line it ran on, and a
// line named anew opens idle with a status text that says how to start.

#include "common/ini_file.h"
#include "session/poll_service.h"
#include "ui/poll_timer.h"
#include "ui/viewer_actions.h"
#include "window_fixture.h"

#include <QAction>
#include <QSpinBox>

namespace zelvo::uitest {
namespace {

using FirstContact = WindowTest;

// Nothing is asked of Line's device for a while.
void ExpectQuiet(TfrmMain& Window)
{
    QTest::qWait(400);
    EXPECT_FALSE(Window.Polling->Active());
    EXPECT_FALSE(Window.ZelvoModbus1->oZelvoModbusConnection->Active());
    EXPECT_EQ(Window.Poll->Figures().Counters.Counts().Requests, 0u);
}

TEST_F(FirstContact, PollingResumesAtLaunchOnlyOnTheLineItRanOn)
{
    TDemoLine Saved;
    TDemoLine Other;
    Probe.Ports = {Saved.Path(), Other.Path()};
    {
        TfrmMain Window(Options);
        Window.show();
        Window.Actions->PollInterval->setValue(200);
        Window.SetPolling(true);
        ASSERT_TRUE(Window.Polling->Active());
        Window.close();
    }
    {
        // The same line, named on the command line: polling resumes.
        TfrmMain Window(Options);
        Window.show();
        Window.SelectComPort(Saved.Path());
        Window.StartPollingAtLaunch(false);
        EXPECT_TRUE(Window.Polling->Active());
        EXPECT_TRUE(WaitFor([&] { return Window.Poll->Figures().Counters.Counts().Normal >= 1; }));
        Window.close();
    }
    {
        // Another line: idle, and the status bar says why and how to start.
        TfrmMain Window(Options);
        Window.show();
        Window.SelectComPort(Other.Path());
        Window.StartPollingAtLaunch(false);
        ExpectQuiet(Window);
        const QString Status = Window.StatusText();
        EXPECT_TRUE(Status.contains(QString::fromStdString(Other.Path() + " stays idle"))) << Status.toStdString();
        EXPECT_TRUE(Status.contains("Poll continuously (Ctrl+P)")) << Status.toStdString();
        EXPECT_TRUE(Status.contains("Listen only")) << Status.toStdString();
        // Started by the user, it polls as usual.
        Window.Actions->PollContinuously->trigger();
        EXPECT_TRUE(WaitFor([&] { return Window.Poll->Figures().Counters.Counts().Normal >= 1; }));
        Window.close();
    }
    // Asked for on the command line (--poll), it starts on any line.
    TfrmMain Window(Options);
    Window.SelectComPort(Saved.Path());
    Window.StartPollingAtLaunch(true, 200);
    EXPECT_TRUE(Window.Polling->Active());
    EXPECT_TRUE(Errors.Messages.empty());
}

// The saved adapter is not plugged in, so the window would wait for it and
// open the line when it comes; a line named on the command line instead
// ends that wait, and stays idle although polling was on.
TEST_F(FirstContact, ALineNamedInsteadOfAnAwaitedAdapterStaysIdle)
{
    TDemoLine Other;
    Probe.Ports = {Other.Path()};
    {
        TIniFile Ini(Options.SettingsFile);
        Ini.WriteString("Modbus", "ComPort", "/dev/zelvo-unplugged-adapter");
        Ini.WriteInteger("Live", "Polling", 1);
    }
    TfrmMain Window(Options);
    ASSERT_TRUE(Window.Poll->WaitingForAdapter());
    Window.SelectComPort(Other.Path());
    Window.StartPollingAtLaunch(false);
    EXPECT_FALSE(Window.Poll->WaitingForAdapter());
    ExpectQuiet(Window);
    EXPECT_TRUE(Window.StatusText().contains("stays idle")) << Window.StatusText().toStdString();
    EXPECT_TRUE(Errors.Messages.empty());
}

}  // namespace
}  // namespace zelvo::uitest
