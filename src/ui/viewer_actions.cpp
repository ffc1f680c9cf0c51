/*
 * Builds the viewer's actions in the constructor and places them in the window's menu bar and in a
 * fixed link tool bar, with a spin box for the poll interval. The actions are parented to the
 * window, and the object itself and its theme group are children of it too. No action is connected
 * to behaviour here: the public pointers are filled in so the window can connect them and other
 * code can add entries to the menus.
 */
#include "ui/viewer_actions.h"

#include "ui/tool_bar_focus.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QToolBar>

namespace zelvo {

namespace {

// Uses Tip as both status tip and tool tip. A shortcut is set only when Keys is non-empty, so
// actions made without keys get none.
QAction* MakeAction(QObject* Parent, const QString& Text, const QString& Tip, const QKeySequence& Keys = {})
{
    auto* Action = new QAction(Text, Parent);
    Action->setStatusTip(Tip);
    Action->setToolTip(Tip);
    if (!Keys.isEmpty())
        Action->setShortcut(Keys);
    return Action;
}

}  // namespace

TViewerActions::TViewerActions(QMainWindow& Window) : QObject(&Window)
{
    StartLink = MakeAction(&Window, tr("&Start link"),
                           tr("Opens the link with the protocol, port and address in the grid (again, when it is open)"),
                           QKeySequence(Qt::CTRL | Qt::Key_L));
    StopLink = MakeAction(&Window, tr("S&top link"), tr("Closes the link and stops polling"),
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    ConnectionSettings =
        MakeAction(&Window, tr("Connection &settings..."), tr("Line and transaction settings of the link"));
    RefreshPorts = MakeAction(&Window, tr("&Refresh ports"), tr("Searches the serial ports again"));
    // The desktop's own quit keys where it has them, Ctrl+Q elsewhere.
    const QKeySequence QuitKeys(QKeySequence::Quit);
    Quit = MakeAction(&Window, tr("&Quit"), tr("Closes the viewer"),
                      QuitKeys.isEmpty() ? QKeySequence(Qt::CTRL | Qt::Key_Q) : QuitKeys);
    ReadOnce = MakeAction(&Window, tr("&Read once"), tr("Reads the device's 100 registers once"),
                          QKeySequence(Qt::Key_F5));
    PollContinuously = MakeAction(&Window, tr("&Poll continuously"),
                                  tr("Reads the device's registers again and again, at the interval in the tool bar"),
                                  QKeySequence(Qt::CTRL | Qt::Key_P));
    // Checkable, so triggering it toggles a checked state instead of acting as a one-shot command.
    PollContinuously->setCheckable(true);
    ResetCounters = MakeAction(&Window, tr("Reset &counters"), tr("Sets the link's counters back to 0"),
                               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    FindDevices = MakeAction(&Window, tr("&Find devices..."),
                             tr("Searches the selected port for devices by address, protocol and baud rate"));
    ThemeCarbon = MakeAction(&Window, tr("&Carbon"), tr("The viewer's dark look"));
    ThemeSystem = MakeAction(&Window, tr("&System"), tr("The desktop's own style and colours"));
    // A QActionGroup is exclusive by default, so checking one theme unchecks the other. The group
    // belongs to this object, while its actions belong to the window.
    FThemes = new QActionGroup(this);
    for (QAction* Theme : {ThemeCarbon, ThemeSystem}) {
        Theme->setCheckable(true);
        FThemes->addAction(Theme);
    }
    // Checked at start so that exactly one theme is checked from the outset.
    ThemeCarbon->setChecked(true);
    About = MakeAction(&Window, tr("&About"), tr("Program name, version and licence"));
    // With this role Qt may move the entry into the application menu on platforms that have one.
    About->setMenuRole(QAction::AboutRole);

    QMenuBar* Bar = Window.menuBar();
    FileMenu = Bar->addMenu(tr("&File"));
    ConnectionMenu = Bar->addMenu(tr("&Connection"));
    // Start and Stop link are also added to the tool bar. One QAction can sit in several places
    // and keeps one enabled and checked state for all of them.
    ConnectionMenu->addActions({StartLink, StopLink});
    ConnectionMenu->addSeparator();
    ConnectionMenu->addActions({ConnectionSettings, RefreshPorts});
    ConnectionMenu->addSeparator();
    ConnectionMenu->addAction(Quit);
    DeviceMenu = Bar->addMenu(tr("&Device"));
    DeviceMenu->addActions({ReadOnce, PollContinuously});
    DeviceMenu->addSeparator();
    DeviceMenu->addAction(ResetCounters);
    DeviceMenu->addSeparator();
    DeviceMenu->addAction(FindDevices);
    ViewMenu = Bar->addMenu(tr("&View"));
    // The Theme submenu is owned by the View menu and is not kept in a field.
    ViewMenu->addMenu(tr("&Theme"))->addActions({ThemeCarbon, ThemeSystem});
    HelpMenu = Bar->addMenu(tr("&Help"));
    HelpMenu->addAction(About);

    // QMainWindow::saveState needs an object name to tell tool bars apart. setMovable(false) keeps
    // the bar fixed under the menu bar.
    ToolBar = Window.addToolBar(tr("Link"));
    ToolBar->setObjectName(QStringLiteral("LinkToolBar"));
    ToolBar->setMovable(false);
    ToolBar->addActions({StartLink, StopLink});
    ToolBar->addSeparator();
    ToolBar->addActions({ReadOnce, PollContinuously});
    PollInterval = new QSpinBox(ToolBar);
    PollInterval->setObjectName(QStringLiteral("PollInterval"));
    // 100 to 3 600 000 ms; the spin box clamps typed values into this range.
    PollInterval->setRange(MinPollIntervalMs, MaxPollIntervalMs);
    PollInterval->setValue(DefaultPollIntervalMs);
    // At 100 ms a step, the range is 36 000 steps from end to end, so holding an arrow speeds up.
    PollInterval->setSingleStep(100);
    PollInterval->setSuffix(tr(" ms"));
    PollInterval->setAccelerated(true);
    PollInterval->setToolTip(tr("Poll interval, start to start (100 ms to 3600 s)"));
    // Sits between Poll continuously and the spin box, so the bar reads as polling every N ms.
    auto* Every = new QLabel(tr(" every "), ToolBar);
    Every->setBuddy(PollInterval);
    ToolBar->addWidget(Every);
    ToolBar->addWidget(PollInterval);
    // Called after the label and spin box are added, so it sees every item of the tool bar.
    MakeTabReachable(*ToolBar);
}

}  // namespace zelvo
