/*
 * Tests for the main window: a placement function that fits a stored rectangle onto the known
 * screens, the rule for where the settings file lives, and tests that build the window from
 * injected options. The fixture gives the window a settings file in a temporary folder, one 1920 x
 * 1080 screen, fixed frame margins and a fixed two-port probe, so positions and port choice are
 * fixed numbers. Persistence is checked by closing one window, which writes the settings, and then
 * constructing another from the same options, which reads them back. Errors raised in between are
 * collected in Errors, and most tests expect none.
 */
#include "common/ini_file.h"
#include "common/settings_location.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "ui/counters_panel.h"
#include "ui/elided_label.h"
#include "ui/main_window.h"
#include "ui/modbus_view_cells.h"
#include "ui/window_placement.h"
#include "ui_fixtures.h"

#include <QApplication>
#include <QDockWidget>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace zelvo::uitest {
namespace {

namespace fs = std::filesystem;

// Each case gives the stored rectangle, the screens and the expected place. A stored left edge of
// 0 counts as nothing stored and is centred: 1600 wide on 1920 gives x = (1920 − 1600) / 2 = 160,
// and y = (1080 − 1000) / 2 = 40.
TEST(WindowPlacement, StoredPlaceKeptCutOrMovedOntoAScreen)
{
    const QRect FullHd(0, 0, 1920, 1080);
    const QRect Left(-1280, 0, 1280, 1024);  // a second screen left of the primary one
    struct TCase {
        QRect Stored;
        std::vector<QRect> Screens;
        QRect Placed;
    };
    // A window partly off the screen is pushed back inside: 1920 − 1000 = 920 and 1080 − 800 =
    // 280. One wholly off goes to the nearest screen, so x = −3000 lands on the left screen at
    // −1280 + (1280 − 800) / 2 = −1040, with y = (1024 − 600) / 2 = 212.
    const TCase Cases[] = {
        {{0, 0, 1600, 1000}, {FullHd}, {160, 40, 1600, 1000}},          // nothing stored
        {{0, 0, 1600, 1000}, {{0, 0, 1366, 768}}, {0, 0, 1366, 768}},   // too big for a small screen
        {{100, 50, 1200, 800}, {FullHd}, {100, 50, 1200, 800}},         // as stored
        {{100, 50, 2000, 1000}, {FullHd}, {0, 40, 1920, 1000}},         // too wide
        {{0, 300, 1200, 800}, {FullHd}, {360, 140, 1200, 800}},         // left edge 0: centred
        {{-1200, 30, 1000, 800}, {FullHd, Left}, {-1200, 30, 1000, 800}},  // on the screen to the left
        {{1500, 700, 1000, 800}, {FullHd}, {920, 280, 1000, 800}},      // partly off: moved on
        // Nothing of it would show: centred on the nearest screen.
        {{-1500, 30, 1200, 800}, {FullHd}, {360, 140, 1200, 800}},      // that screen is gone
        {{5000, 4000, 800, 600}, {FullHd, Left}, {560, 240, 800, 600}},
        {{-3000, 100, 800, 600}, {FullHd, Left}, {-1040, 212, 800, 600}},
        {{100, 50, 1200, 800}, {}, {100, 50, 1200, 800}},               // no screen known
    };
    // The cases have no names, so the stored corner is printed on failure to tell them apart.
    for (const TCase& Case : Cases)
        EXPECT_EQ(PlaceWindow(Case.Stored, Case.Screens), Case.Placed) << Case.Stored.x() << "," << Case.Stored.y();
}

// Outside the install prefixes the file sits beside the executable, under a fixed file name
// whatever the executable is called.
TEST(SettingsLocation, BesideTheExecutableUnlessInstalled)
{
    const TScopedEnvironment Config("XDG_CONFIG_HOME", "/tmp/cfg");
    EXPECT_EQ(SettingsFileFor("/home/anna/build/src/app/zelvo-modbus-viewer"),
              "/home/anna/build/src/app/ZelvoModbusViewer.dat");
    EXPECT_EQ(SettingsFileFor("/home/anna/usr/bin/viewer"), "/home/anna/usr/bin/ZelvoModbusViewer.dat");
    // Executables under these prefixes count as installed and use the folder named by
    // XDG_CONFIG_HOME.
    for (const char* Installed : {"/usr/bin/zelvo-modbus-viewer", "/usr/local/bin/zelvo-modbus-viewer",
                                  "/opt/zelvo/bin/zelvo-modbus-viewer"})
        EXPECT_EQ(SettingsFileFor(Installed), "/tmp/cfg/ZelvoDatenlogger/ZelvoModbusViewer.dat") << Installed;

    // An empty XDG_CONFIG_HOME counts as unset, so the folder falls back to .config under HOME.
    const TScopedEnvironment NoConfig("XDG_CONFIG_HOME", "");
    const TScopedEnvironment Home("HOME", "/home/anna");
    EXPECT_EQ(SettingsFileFor("/usr/bin/zelvo-modbus-viewer"),
              "/home/anna/.config/ZelvoDatenlogger/ZelvoModbusViewer.dat");
    // An empty path stays empty rather than becoming the root, and a trailing slash is not
    // doubled.
    EXPECT_EQ(AddPathDelimiter(""), "");
    EXPECT_EQ(AddPathDelimiter("/a/"), "/a/");
}

class MainWindow : public ::testing::Test {
protected:
    // The window takes its screens, frame margins and port list from these options, so the
    // expected positions below are exact.
    MainWindow() : Folder(Temp.Path())
    {
        Options.SettingsFile = (Folder / "ZelvoModbusViewer.dat").string();
        Options.Screens = [] { return std::vector<QRect>{{0, 0, 1920, 1080}}; };
        Options.Frame = [] { return Frame; };
        Options.ComPortProbe = Probe.Probe();
    }

    // A title bar and thin borders.
    static constexpr QMargins Frame{4, 30, 4, 4};

    // The window's place as the settings file keeps it.
    void StorePlace(int Left, int Top, int Width, int Height) const
    {
        // Writes the same Main keys the window saves on close, so a test can start from a chosen
        // stored place.
        TIniFile Ini(Options.SettingsFile);
        Ini.WriteInteger("Main", "Left", Left);
        Ini.WriteInteger("Main", "Top", Top);
        Ini.WriteInteger("Main", "Width", Width);
        Ini.WriteInteger("Main", "Height", Height);
    }

    TTempDir Temp;
    fs::path Folder;
    // With nothing stored the window selects the first port, /dev/ttyA; index 1 is /dev/ttyB.
    TFixedProbe Probe{{"/dev/ttyA", "/dev/ttyB"}};
    TMainWindowOptions Options;
    TRecordedExceptions Errors;
};

TEST_F(MainWindow, PartsAndPlacementWithoutSettings)
{
    TfrmMain Window(Options);
    EXPECT_EQ(Window.windowTitle(), "Zelvo-Modbus-Viewer");
    EXPECT_EQ(Window.centralWidget(), Window.ModbusView1);
    EXPECT_EQ(Window.ModbusView1->ZelvoModbus(), Window.ZelvoModbus1);
    EXPECT_EQ(Window.ModbusView1->Images(), Window.PngImageList1.get());
    EXPECT_EQ(Window.PngImageList1->Count(), 4);
    // 1600 x 1000 and its frame, centred.
    EXPECT_EQ(Window.pos(), QPoint(156, 23));
    EXPECT_EQ(Window.size(), QSize(1600, 1000));
    EXPECT_EQ(Window.ZelvoModbus1->SelectedComPort(), "/dev/ttyA");
    // Address 3 and a closed link are what a window without settings starts with.
    EXPECT_EQ(Window.ZelvoModbus1->iModbusAdress, 3u);
    EXPECT_FALSE(Window.ZelvoModbus1->oZelvoModbusConnection->Active());
}

// A small screen: the window keeps the size asked for, and the status bar's
// lines give way, cut with "…", the counters before what happened last.
TEST_F(MainWindow, ASmallWindowKeepsItsSizeAndTheStatusLinesGiveWay)
{
    StorePlace(10, 10, 800, 480);
    TfrmMain Window(Options);
    Window.show();
    QApplication::processEvents();
    EXPECT_EQ(Window.size(), QSize(800, 480));
    // A minimum size hint wider than 800 would force the window past its stored width.
    EXPECT_LE(Window.minimumSizeHint().width(), 800);

    // Only direct children are searched, so the labels inside the counters panel are skipped and
    // the first hit is the message line.
    auto* Status = Window.statusBar()->findChildren<TElidedLabel*>(Qt::FindDirectChildrenOnly).value(0);
    ASSERT_NE(Status, nullptr);
    Status->setText(QStringLiteral("Value 22573 has been read from holding register 0"));
    QApplication::processEvents();
    // At 800 px the message line keeps at least 25 characters, while the counters line, which
    // gives way first, is cut.
    EXPECT_GE(Status->ShownText().size(), 25) << Status->ShownText().toStdString();
    auto* CountersLine = Window.Counters->findChild<TElidedLabel*>();
    ASSERT_NE(CountersLine, nullptr);
    EXPECT_TRUE(CountersLine->ShownText().endsWith(u'\u2026')) << CountersLine->ShownText().toStdString();
    // Line() is the full text even while the shown text is cut.
    EXPECT_TRUE(Window.Counters->Line().startsWith("Requests 0 \u00B7 Normal 0"));
    EXPECT_TRUE(Window.Counters->Line().endsWith("Writes 0"));

    // Wide, all is whole again.
    Window.resize(1800, 480);
    QApplication::processEvents();
    EXPECT_EQ(CountersLine->ShownText(), Window.Counters->Line());
    EXPECT_EQ(Status->ShownText(), Status->text());
}

// The first window on a laptop's or a panel PC's screen: it fits the work
// area (the screen less its panels) with its frame, so that the status bar
// with freshness, counters and errors is on the screen.
TEST_F(MainWindow, TheFirstWindowFitsTheWorkAreaWithItsFrame)
{
    const QRect WorkAreas[] = {{0, 27, 1366, 741}, {0, 0, 800, 480}};
    for (const QRect& Area : WorkAreas) {
        Options.Screens = [Area] { return std::vector<QRect>{Area}; };
        TfrmMain Window(Options);
        // pos(), size() and the frame margins give the outer rectangle. On the 1366 x 741 area the
        // client must be 1358 x 707 for the framed size to match the area exactly.
        const QRect Framed(Window.pos(), Window.size().grownBy(Frame));
        EXPECT_TRUE(Area.contains(Framed)) << Area.width() << "x" << Area.height();
        EXPECT_EQ(Framed.size(), Area.size());
        Window.show();
        QApplication::processEvents();
        // The status bar's rectangle, in window coordinates, must lie inside the window, not below
        // its lower edge.
        const QRect Bar(Window.statusBar()->mapTo(&Window, QPoint()), Window.statusBar()->size());
        EXPECT_TRUE(Window.rect().contains(Bar));
        if (const QString Shot = qEnvironmentVariable("ZELVO_FIRST_WINDOW_SCREENSHOT"); !Shot.isEmpty())
            Window.grab().save(Shot.arg(Area.width()));
        Window.hide();
    }
}

// A maximised window comes back maximised, and returns to the place it had
// before it was maximised.
TEST_F(MainWindow, MaximisedIsKept)
{
    StorePlace(100, 50, 1200, 800);
    {
        TfrmMain Window(Options);
        Window.show();
        QApplication::processEvents();
        Window.showMaximized();
        QApplication::processEvents();
        ASSERT_TRUE(Window.isMaximized());
        EXPECT_TRUE(Window.close());
    }
    const TIniFile Ini(Options.SettingsFile);
    EXPECT_EQ(Ini.ReadInteger("Main", "Maximized", 0), 1);
    // While maximised, the stored width and height stay the normal place, 1200 x 800, not the
    // maximised size.
    EXPECT_EQ(Ini.ReadInteger("Main", "Width", 0), 1200);
    EXPECT_EQ(Ini.ReadInteger("Main", "Height", 0), 800);
    {
        TfrmMain Again(Options);
        Again.show();
        QApplication::processEvents();
        EXPECT_TRUE(Again.isMaximized());
        Again.showNormal();
        QApplication::processEvents();
        EXPECT_EQ(Again.size(), QSize(1200, 800));
        EXPECT_TRUE(Again.close());
    }
    // Again was un-maximised before it closed, so the third window opens normal.
    TfrmMain Third(Options);
    Third.show();
    EXPECT_FALSE(Third.isMaximized());
}

TEST_F(MainWindow, SettingsRoundTrip)
{
    {
        TfrmMain Window(Options);
        Window.show();
        Window.move(100, 50);
        Window.resize(1200, 800);
        // The port is chosen by index into the probe list but saved by name, as the check on
        // /dev/ttyB shows.
        Window.ZelvoModbus1->oComIndex = 1;
        Window.ZelvoModbus1->iModbusAdress = 17;
        Window.ZelvoModbus1->iModbusProtokoll = mbpAscii;
        EXPECT_TRUE(Window.close());
    }
    const TIniFile Ini(Options.SettingsFile);
    EXPECT_EQ(Ini.ReadInteger("Main", "Width", 0), 1200);
    EXPECT_EQ(Ini.ReadInteger("Main", "Left", 0), 100);
    EXPECT_EQ(Ini.ReadString("Modbus", "ComPort", ""), "/dev/ttyB");

    TfrmMain Again(Options);
    EXPECT_EQ(Again.pos(), QPoint(100, 50));
    EXPECT_EQ(Again.size(), QSize(1200, 800));
    EXPECT_EQ(Again.ZelvoModbus1->SelectedComPort(), "/dev/ttyB");
    EXPECT_EQ(Again.ZelvoModbus1->iModbusAdress, 17u);
    EXPECT_EQ(Again.ZelvoModbus1->iModbusProtokoll, mbpAscii);
    EXPECT_TRUE(Errors.Messages.empty());
}

// The panels come back as they were left: trend open, traffic closed (in a
// build without the trend: traffic open); a panel state that is no such
// thing is passed over.
TEST_F(MainWindow, OpenPanelsAreKeptInTheSettings)
{
    // Docks are found by object name; the lookup gives null for a panel this build does not have.
    const auto Dock = [](TfrmMain& Window, const char* Name) {
        return Window.findChild<QDockWidget*>(QString::fromLatin1(Name));
    };
#ifdef ZELVO_WITH_CHARTS
    const char* const Open = "TrendDock";
    const char* const Closed = "TrafficPanel";
#else
    const char* const Open = "TrafficPanel";
    // Without charts there is no panel to close, so the hide and hidden checks are skipped.
    const char* const Closed = nullptr;
#endif
    {
        TfrmMain Window(Options);
        Window.show();
        ASSERT_NE(Dock(Window, Open), nullptr);
        Dock(Window, Open)->show();
        if (Closed) {
            ASSERT_NE(Dock(Window, Closed), nullptr);
            Dock(Window, Closed)->hide();
        }
        EXPECT_TRUE(Window.close());
    }
    {
        TfrmMain Again(Options);
        Again.show();
        QApplication::processEvents();
        EXPECT_TRUE(Dock(Again, Open)->isVisible());
        if (Closed) {
            EXPECT_FALSE(Dock(Again, Closed)->isVisible());
        }
    }
}

TEST_F(MainWindow, APlaceOffEveryScreenIsNotRestoredAsIs)
{
    // At 2500, 1200 the window is off the only screen. Framed it is 808 x 634, centred at (1920 −
    // 808) / 2 = 556 and (1080 − 634) / 2 = 223, and it keeps its stored size.
    StorePlace(2500, 1200, 800, 600);
    TfrmMain Window(Options);
    // Centred with its frame.
    EXPECT_EQ(Window.pos(), QPoint(556, 223));
    EXPECT_EQ(Window.size(), QSize(800, 600));
}

TEST_F(MainWindow, APanelStateThatIsNoneIsPassedOver)
{
    // A panel state the window cannot restore must be ignored without an error, and the traffic
    // panel stays hidden.
    TIniFile(Options.SettingsFile).WriteString("Main", "Panels", "bm90IGEgc3RhdGU=");
    TfrmMain Window(Options);
    Window.show();
    QApplication::processEvents();
    EXPECT_FALSE(Window.findChild<QDockWidget*>(QStringLiteral("TrafficPanel"))->isVisible());
    EXPECT_TRUE(Errors.Messages.empty());
}

TEST_F(MainWindow, FailedSettingsWriteIsReportedAndTheWindowCloses)
{
    // A plain file stands where the settings folder would be, so writing the settings under it
    // fails.
    std::ofstream(Folder / "file") << "not a folder";
    Options.SettingsFile = (Folder / "file" / "ZelvoModbusViewer.dat").string();
    TfrmMain Window(Options);
    Window.show();
    // The failed write does not stop the close. The window is hidden, and the failure is reported
    // once, naming the settings path.
    EXPECT_TRUE(Window.close());
    EXPECT_FALSE(Window.isVisible());
    ASSERT_EQ(Errors.Messages.size(), 1u);
    EXPECT_NE(Errors.Messages[0].find(Options.SettingsFile), std::string::npos) << Errors.Messages[0];
}

TEST_F(MainWindow, StatusTextsReplaceEachOtherAndClosingSaysSo)
{
    TDemoLine Line;
    Probe.Ports = {Line.Path()};
    TfrmMain Window(Options);
    Window.show();
    // StartEx opens the link and sets the status text. OneShot's read finishes later, so the test
    // waits for the text to change.
    Window.ZelvoModbus1->StartEx();
    const QString Opened = Window.StatusText();
    EXPECT_TRUE(Opened.startsWith("Modbus Open")) << Opened.toStdString();
    Window.ZelvoModbus1->OneShot();
    ASSERT_TRUE(WaitFor([&] { return Window.StatusText() != Opened; }));
    EXPECT_TRUE(Window.StatusText().startsWith("Value ")) << Window.StatusText().toStdString();
    EXPECT_EQ(Window.ModbusView1->model()->index(row::Generation, 1).data().toString(), "Zelvo-Protokoll 1");
    EXPECT_TRUE(Window.close());
    // Closing the window closes the link and leaves the closing message as the last status text.
    EXPECT_EQ(Window.StatusText(), "Modbus Close...");
    EXPECT_FALSE(Window.ZelvoModbus1->oZelvoModbusConnection->Active());
}

TEST_F(MainWindow, SelectedPortSurvivesRefreshes)
{
    TDemoLine Line;
    TfrmMain Window(Options);
    // The demo line is not among the probe's two ports. After a refresh it is still selected and
    // kept in the list beside them, three in all.
    Window.SelectComPort(Line.Path());
    EXPECT_EQ(Window.ZelvoModbus1->SelectedComPort(), Line.Path());
    Window.ZelvoModbus1->RefreshComPorts();
    EXPECT_EQ(Window.ZelvoModbus1->SelectedComPort(), Line.Path());
    EXPECT_EQ(Window.ZelvoModbus1->oComList.size(), 3u);
}

}  // namespace
}  // namespace zelvo::uitest
