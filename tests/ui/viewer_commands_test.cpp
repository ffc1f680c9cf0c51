// The viewer's menus, tool bar and link commands, against the simulated gas
// monitor on a pseudo-terminal.

#include "common/ini_file.h"
#include "ui/about_box.h"
#include "ui/modbus_connection_edit_form.h"
#include "ui/modbus_view_cells.h"
#include "ui/radio_group.h"
#include "ui/recording_ui.h"
#include "ui/traffic_actions.h"
#include "ui/viewer_actions.h"
#include "ui/viewer_theme.h"
#include "window_fixture.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QToolButton>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>

#include <map>

namespace zelvo::uitest {
namespace {

QStringList MenuTexts(const QMenu* Menu)
{
    QStringList Texts;
    for (const QAction* Action : Menu->actions())
        Texts << (Action->isSeparator() ? QStringLiteral("-") : Action->text());
    return Texts;
}

using ViewerCommands = WindowTest;

TEST_F(ViewerCommands, MenusShortcutsAndToolBar)
{
    TfrmMain Window(Options);
    TViewerActions& A = *Window.Actions;
    QStringList Menus;
    for (const QAction* Menu : Window.menuBar()->actions())
        Menus << Menu->text();
    EXPECT_EQ(Menus, (QStringList{"&File", "&Connection", "&Device", "&View", "&Help"}));
    EXPECT_EQ(MenuTexts(A.ConnectionMenu), (QStringList{"&Start link", "S&top link", "-", "Connection &settings...",
                                                        "&Refresh ports", "&Listen only", "-", "&Quit"}));
    EXPECT_EQ(MenuTexts(A.DeviceMenu), (QStringList{"&Read once", "&Poll continuously", "-", "Reset &counters", "-",
                                                    "&Find devices...", "-", "&Log to file...", "-",
                                                    "Record &bump test / calibration...",
                                                    "Bump test and calibration &intervals..."}));
    EXPECT_EQ(MenuTexts(A.HelpMenu), QStringList{"&About"});
    EXPECT_EQ(MenuTexts(A.ViewMenu->actions()[0]->menu()), (QStringList{"&Carbon", "&System"}));
#ifdef ZELVO_WITH_CHARTS
    EXPECT_EQ(MenuTexts(A.ViewMenu), (QStringList{"&Theme", "&Trend", "&Traffic", "&Journal"}));
#else
    EXPECT_EQ(MenuTexts(A.ViewMenu), (QStringList{"&Theme", "&Traffic", "&Journal"}));
#endif

    EXPECT_EQ(A.ReadOnce->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(A.PollContinuously->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_FALSE(A.Quit->shortcut().isEmpty());
    EXPECT_TRUE(A.PollContinuously->isCheckable());

    EXPECT_EQ(A.PollInterval->minimum(), 100);
    EXPECT_EQ(A.PollInterval->maximum(), 3600000);
    EXPECT_EQ(A.PollInterval->value(), 1000);
    EXPECT_TRUE(A.ToolBar->actions().contains(A.PollContinuously));
    EXPECT_FALSE(A.StopLink->isEnabled());  // nothing to stop yet
    EXPECT_FALSE(A.ReadOnce->isEnabled());
}

// Every command can be reached from the keyboard: the tool bar by Tab from
// the grid, the panels and the counters by keys of their own, and no two
// commands share keys.
TEST_F(ViewerCommands, KeyboardReachesTheToolBarAndEveryShortcutIsOne)
{
    TfrmMain Window(Options);
    Window.show();
    QApplication::setActiveWindow(&Window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    Window.ModbusView1->setFocus();
    QWidget* Start = Window.Actions->ToolBar->widgetForAction(Window.Actions->StartLink);
    QList<QWidget*> Visited;
    for (int i = 0; i < 12 && QApplication::focusWidget() != Start; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        Visited << QApplication::focusWidget();
    }
    EXPECT_EQ(QApplication::focusWidget(), Start) << Visited.size() << " steps";

    EXPECT_EQ(Window.Actions->ResetCounters->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    EXPECT_EQ(Window.Traffic->TrafficAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    std::map<QString, QString> Owner;
    for (const QAction* Action : Window.findChildren<QAction*>())
        for (const QKeySequence& Keys : Action->shortcuts()) {
            const auto [At, New] = Owner.emplace(Keys.toString(), Action->text());
            EXPECT_TRUE(New) << Keys.toString().toStdString() << ": " << At->second.toStdString() << " and "
                             << Action->text().toStdString();
        }
}

// The first start, without settings, says how to begin; later starts do not.
TEST_F(ViewerCommands, FirstStartSaysHowToBegin)
{
    {
        TfrmMain Window(Options);
        EXPECT_TRUE(Window.StatusText().contains("Start link")) << Window.StatusText().toStdString();
        EXPECT_TRUE(Window.StatusText().contains("--demo"));
        Window.show();
        Window.close();
    }
    TfrmMain Again(Options);
    EXPECT_FALSE(Again.StatusText().contains("--demo"));
}

TEST_F(ViewerCommands, AboutNamesProgramVersionAndLicence)
{
    const QString Saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3-4-gabc"));
    const QString Text = AboutText();
    QCoreApplication::setApplicationVersion(Saved);
    EXPECT_TRUE(Text.contains("Zelvo-Modbus-Viewer"));
    EXPECT_TRUE(Text.contains("Version 1.2.3-4-gabc"));
    EXPECT_TRUE(Text.contains(ProgramLicence));
}

// The link stops from the menu; a start while it is open applies the grid's
// protocol, port and address instead of failing, and until then the status
// bar says that the grid shows other settings than those in use.
TEST_F(ViewerCommands, StopLinkAndRestartWithTheGridsSettings)
{
    TDemoLine Line;
    TDemoLine Other;
    Other.Monitor().Stop();
    Other.Monitor().SetAddress(4);
    const std::string OtherPath = Other.Monitor().StartOnPseudoTerminal();
    Probe.Ports = {Line.Path(), OtherPath};
    TfrmMain Window(Options);
    Window.show();
    TZelvoModbus& Device = *Window.ZelvoModbus1;
    rezidiz::TModbusConnection& Link = *Device.oZelvoModbusConnection;

    Window.Actions->StartLink->trigger();
    ASSERT_TRUE(Link.Active());
    EXPECT_TRUE(Window.Actions->StopLink->isEnabled());
    EXPECT_EQ(Window.SettingsHint(), "");

    // The other device, chosen in the grid: said, not yet in use.
    Device.oComIndex = 1;
    Device.iModbusAdress = 4;
    Window.ModbusView1->EditStored(row::Address);
    EXPECT_EQ(Window.SettingsHint(), "Settings changed \u2014 start the link to apply");
    EXPECT_EQ(Link.Port(), Line.Path());

    Window.ModbusView1->PressButton(row::Protocol);  // the grid's start button: the same command
    ASSERT_TRUE(Link.Active());
    EXPECT_EQ(Link.Port(), OtherPath);
    EXPECT_EQ(Device.oZelvoModbusClient->ServerAddress(), 4);
    EXPECT_EQ(Window.SettingsHint(), "");
    Window.Actions->ReadOnce->trigger();
    EXPECT_TRUE(WaitFor([&] { return Device.oModbusType == mdtV6; }));

    Window.Actions->StopLink->trigger();
    EXPECT_FALSE(Link.Active());
    EXPECT_EQ(Window.StatusText(), "Modbus Close...");
    EXPECT_FALSE(Window.Actions->StopLink->isEnabled());
    // A closed link has no settings in use to differ from.
    Device.oComIndex = 0;
    Window.ModbusView1->EditStored(row::Port);
    EXPECT_EQ(Window.SettingsHint(), "");
    EXPECT_TRUE(Errors.Messages.empty());
}

TEST_F(ViewerCommands, TheCableTestAndATcpLinkWithoutAHostSaySoAndStartNothing)
{
    TDemoLine Line;
    Probe.Ports = {Line.Path()};
    TfrmMain Window(Options);
    const std::map<TModbusProtokoll, QString> Texts{
        {mbpTCP, "Enter the gateway's host (host[:port]) in the Port row to start Modbus TCP/IP"},
        {mbpKabelCheck, "Kabeltest is not started: this viewer reads serial lines only"},
    };
    for (const auto& [Protocol, Text] : Texts) {
        Window.ZelvoModbus1->iModbusProtokoll = Protocol;
        Window.Actions->StartLink->trigger();
        EXPECT_EQ(Window.StatusText(), Text);
        EXPECT_FALSE(Window.ZelvoModbus1->oZelvoModbusConnection->Active());
    }
    EXPECT_TRUE(Errors.Messages.empty());
}

// Connection settings... edits what the next start of the grid's protocol
// uses; OK keeps it for that protocol in the settings file, and every later
// start (also after the program was started again) uses it.
TEST_F(ViewerCommands, ConnectionSettingsAreKeptPerProtocolAndUsedByLaterStarts)
{
    TDemoLine Line;
    Probe.Ports = {Line.Path()};
    const auto Choose19200Even = [] {
        QTimer::singleShot(0, [] {
            auto* Form = dynamic_cast<TModbusConnectionEditForm*>(QApplication::activeModalWidget());
            ASSERT_NE(Form, nullptr);
            Form->BaudRateComboBox->setCurrentText("19200");
            Form->ParitySchemeRadioGroup->SetItemIndex(2);  // even
            Form->OKButton->click();
        });
    };
    {
        TfrmMain Window(Options);
        Window.show();
        Choose19200Even();
        Window.Actions->ConnectionSettings->trigger();
        EXPECT_FALSE(Window.ZelvoModbus1->oZelvoModbusConnection->Active());  // nothing opened by the dialog
        EXPECT_EQ(Window.ZelvoModbus1->LineSettings(mbpRTU).BaudRate, rezidiz::br19200);
        EXPECT_EQ(Window.ZelvoModbus1->LineSettings(mbpAscii).BaudRate, rezidiz::br9600);  // the other protocol
        Window.close();
    }
    TfrmMain Again(Options);
    Again.show();
    Again.StartLink();
    const rezidiz::TModbusConnection& Link = *Again.ZelvoModbus1->oZelvoModbusConnection;
    ASSERT_TRUE(Link.Active());
    EXPECT_EQ(Link.BaudRate(), rezidiz::br19200);
    EXPECT_EQ(Link.Parity(), rezidiz::psEven);
    EXPECT_EQ(Link.DataBits(), rezidiz::db8);
    EXPECT_TRUE(Errors.Messages.empty());
}

// Counts paints of the viewport that cover a rectangle of it.
class TPaintCounter : public QObject {
public:
    TPaintCounter(QWidget* Viewport, QRect Area) : FArea(Area) { Viewport->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* Event) override
    {
        if (Event->type() == QEvent::Paint && static_cast<QPaintEvent*>(Event)->region().intersects(FArea))
            ++Count;
        return false;
    }

private:
    QRect FArea;
};

TEST_F(ViewerCommands, ASingleRegisterReadRepaintsItsValueWhenItArrives)
{
    TDemoLine Line;
    Probe.Ports = {Line.Path()};
    TfrmMain Window(Options);
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    Window.StartLink();
    QTest::qWait(50);  // the start's repaints are done
    TPaintCounter Paints(Window.ModbusView1->viewport(), Window.ModbusView1->CellRect(row::Register, 1));
    Window.ModbusView1->ReadRegister(reg::ReadCounter);  // as the register's editor asks
    ASSERT_TRUE(WaitFor([&] { return Window.StatusText().startsWith("Value "); }));
    const int PaintsAtArrival = Paints.Count;
    EXPECT_TRUE(WaitFor([&] { return Paints.Count > PaintsAtArrival; }, 1000));
    EXPECT_EQ(Window.ModbusView1->model()->index(row::Register, 1).data().toString(),
              RegisterValueText(Window.ZelvoModbus1->ReadRegisterValue()));
}

// View -> Theme: the choice is applied to the application and kept in the
// settings file for the next start.
TEST_F(ViewerCommands, ThemeChoiceIsAppliedAndKept)
{
    TViewerTheme Theme(*qApp);
    const QColor SystemWindow = QApplication::palette().color(QPalette::Window);
    Options.Theme = &Theme;
    {
        TfrmMain Window(Options);
        EXPECT_EQ(Window.ThemeChoice(), thCarbon);  // the default
        EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 64);
        EXPECT_TRUE(Window.Actions->ThemeCarbon->isChecked());
        Window.Actions->ThemeSystem->trigger();
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), SystemWindow);
        EXPECT_TRUE(qApp->styleSheet().isEmpty());
        Window.show();
        Window.close();
    }
    EXPECT_EQ(TIniFile(Options.SettingsFile).ReadString("Main", "Theme", ""), "System");
    {
        TfrmMain Again(Options);
        EXPECT_EQ(Again.ThemeChoice(), thSystem);
        EXPECT_TRUE(Again.Actions->ThemeSystem->isChecked());
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), SystemWindow);
    }
    Theme.Apply(thSystem);
    EXPECT_EQ(ThemeFromSettingName("system"), thSystem);
    EXPECT_EQ(ThemeFromSettingName("Unknown"), thCarbon);
}

// View -> Theme at run time restyles everything: the docks' titles, the
// panels' tool bars and labels and the charts keep readable text on their
// background in either look, and no panel keeps the colours of the look
// before.
TEST_F(ViewerCommands, ThemeChangesRestyleThePanels)
{
    TViewerTheme Theme(*qApp);
    Options.Theme = &Theme;
    TfrmMain Window(Options);
    Window.resize(1400, 1000);
    Window.show();
    Window.Traffic->TrafficAction()->trigger();
#ifdef ZELVO_WITH_CHARTS
    Window.Recording->TrendAction->trigger();
#endif
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    const auto Contrast = [](const QWidget& W) {
        const QPalette& P = W.palette();
        return std::abs(P.color(W.foregroundRole()).lightness() - P.color(W.backgroundRole()).lightness());
    };
    const auto Check = [&](const char* Look) {
        QTest::qWait(50);
        for (QWidget* W : Window.findChildren<QWidget*>()) {
            if (!W->isVisible() || !W->isEnabled() ||
                !(qobject_cast<QLabel*>(W) || qobject_cast<QDockWidget*>(W) || qobject_cast<QToolButton*>(W)))
                continue;
            EXPECT_GT(Contrast(*W), 100) << Look << ": " << W->metaObject()->className() << " "
                                         << W->objectName().toStdString();
        }
        for (QDockWidget* Dock : Window.findChildren<QDockWidget*>())
            if (Dock->isVisible()) {
                EXPECT_EQ(Dock->palette().color(QPalette::WindowText),
                          QApplication::palette().color(QPalette::WindowText))
                    << Look << ": " << Dock->windowTitle().toStdString();
            }
        if (const QString Shot = qEnvironmentVariable("ZELVO_THEME_SCREENSHOT"); !Shot.isEmpty())
            Window.grab().save(QString(Shot).replace(".png", QStringLiteral("-%1.png").arg(Look)));
    };
    Check("carbon");
    Window.Actions->ThemeSystem->trigger();
    Check("system");
    Window.Actions->ThemeCarbon->trigger();
    Check("carbon-again");
    Theme.Apply(thSystem);
}

}  // namespace
}  // namespace zelvo::uitest
