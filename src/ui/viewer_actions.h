#pragma once
// TViewerActions: the viewer's commands as QActions, with the menu bar and
// the tool bar that offer them. Only the actions and their places live here;
// the window that makes them connects each to what it does. Features that
// add entries (recording, traffic) find their menus here.
//
//   File:       filled by the features (snapshot, copy as text)
//   Connection: Start link, Stop link, Connection settings..., Refresh ports, Quit
//   Device:     Read once (F5), Poll continuously (Ctrl+P), Reset counters (Ctrl+Shift+R),
//               Find devices...
//   View:       Theme (Carbon, System); later panels add their own entries
//   Help:       About

#include <QObject>

class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;
class QSpinBox;
class QToolBar;

namespace zelvo {

// The poll interval's range and default, in milliseconds.
inline constexpr int MinPollIntervalMs = 100;
inline constexpr int MaxPollIntervalMs = 3600 * 1000;
inline constexpr int DefaultPollIntervalMs = 1000;

class TViewerActions : public QObject {
    Q_OBJECT
public:
    // Builds the actions, Window's menu bar and a tool bar under it.
    explicit TViewerActions(QMainWindow& Window);

    QAction* StartLink = nullptr;
    QAction* StopLink = nullptr;
    QAction* ConnectionSettings = nullptr;
    QAction* RefreshPorts = nullptr;
    QAction* Quit = nullptr;
    QAction* ReadOnce = nullptr;
    QAction* PollContinuously = nullptr;  // checkable
    QAction* ResetCounters = nullptr;
    QAction* FindDevices = nullptr;
    QAction* ThemeCarbon = nullptr;  // checkable, exclusive with ThemeSystem
    QAction* ThemeSystem = nullptr;
    QAction* About = nullptr;

    QMenu* FileMenu = nullptr;
    QMenu* ConnectionMenu = nullptr;
    QMenu* DeviceMenu = nullptr;
    QMenu* ViewMenu = nullptr;
    QMenu* HelpMenu = nullptr;
    QToolBar* ToolBar = nullptr;
    // In the tool bar, beside Poll continuously; milliseconds.
    QSpinBox* PollInterval = nullptr;

private:
    QActionGroup* FThemes = nullptr;
};

}  // namespace zelvo
