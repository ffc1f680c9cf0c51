#pragma once
// TfrmMain: the viewer's one window. It assembles the menus and tool bar,
// the device data grid, and the status bar (the device component's status
// texts, the settings hint, the freshness and the link counters) around a
// live session and its poll service. The service holds the line and polling
// policy (opening, keeping, following an unplugged adapter, a port awaited
// at start, resuming polling); the window's commands are calls into it and
// what it shows comes from the reads and line events the service hands out.
// It restores its place, look and the session's settings from the settings
// file when it is created and writes them back, then closes the line, when
// it is closed.

#include "common/listener_list.h"
#include "ports/com_port_probe.h"
#include "session/link_commands.h"
#include "session/poll_read.h"
#include "ui/viewer_theme.h"

#include <QMainWindow>
#include <QMargins>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QTimer;
class QStatusBar;

namespace zelvo {

class TCountersPanel;
class TElidedLabel;
class TFreshnessIndicator;
class TJournalUi;
class TModbusView;
class TRecordingUi;
class TStoreUi;
class TPollTimer;
class TPortHotplug;
class TPortWatcher;
class TStateImageList;
class TViewerActions;
class TZelvoModbus;
class TTrafficActions;
class TZelvoSession;
class TPollService;

struct TMainWindowOptions {
    // The settings file; empty for IniFileName's rule.
    std::string SettingsFile;
    // The program's executable, which decides the settings folder; empty for
    // this program's own.
    std::string ExecutablePath;
    // The screens' work areas (without panels and docks), the primary one
    // first; empty for the real ones.
    std::function<std::vector<QRect>()> Screens;
    // The window frame's margins; empty for what the window system says (an
    // estimate until the window is shown).
    std::function<QMargins()> Frame;
    // How the device component finds serial ports; empty for the machine's.
    TComPortProbe ComPortProbe;
    // The application's look, switched under View -> Theme. Null leaves the
    // look alone (tests): the choice is then only kept in the settings file.
    TViewerTheme* Theme = nullptr;
    // Finds the ports and hears adapters come and go; empty for the machine's.
    std::shared_ptr<TPortWatcher> PortWatcher;
};

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(TMainWindowOptions Options = {}, QWidget* Parent = nullptr);
    ~TfrmMain() override;

    // Parts, in creation order.
    TViewerActions* Actions = nullptr;
    QStatusBar* StatusBar = nullptr;
    TModbusView* ModbusView1 = nullptr;
    // The live session owns the device component; ZelvoModbus1 is its device.
    std::unique_ptr<TZelvoSession> Session;
    // Polls the grid's address; its figures are what the window shows.
    std::unique_ptr<TPollService> Poll;
    TZelvoModbus* ZelvoModbus1 = nullptr;
    std::unique_ptr<TStateImageList> PngImageList1;
    // Trend, readings log and service snapshot, with their menu entries.
    TRecordingUi* Recording = nullptr;
    // The store of readings and journal, its setting, the trend's history.
    TStoreUi* Store = nullptr;
    // The status bar's live parts and the poll timer.
    TFreshnessIndicator* Freshness = nullptr;
    TCountersPanel* Counters = nullptr;
    TPollTimer* Polling = nullptr;
    // The traffic panel and listen-only mode.
    std::unique_ptr<TTrafficActions> Traffic;
    // The journal panel, maintenance records and the grid's overdue marks.
    std::unique_ptr<TJournalUi> Journal;

    // "ZelvoModbusViewer.dat" beside the executable, or in the user's
    // configuration folder when the program is installed.
    std::string IniFileName() const;
    // Window placement (the window with its frame within a screen's work
    // area; maximised when it was), then the device component's link
    // settings.
    void ReadIni();
    // Raises the settings file's error (which names the file) when it cannot
    // be written.
    void WriteIni();

    // The status bar's one text.
    QString StatusText() const;
    void SetStatusText(const QString& Text);

    // Adds Path to the device component's port list, unless it is there, and
    // selects it (TZelvoModbus::SelectComPort). A port awaited until now is
    // no longer waited for when it is another.
    void SelectComPort(const std::string& Path);

    // The commands of the menus, the tool bar and the grid's buttons. Errors
    // go to the exception handler; none of them waits for the line.
    void StartLink();
    void StopLink();
    void EditConnection();
    // Device -> Find devices...: a scan of the selected port; the device
    // picked there becomes the grid's protocol, line rate and address.
    // Opening the dialog changes nothing; a scan stops the link while it
    // runs, and then the link and polling are as before (with the picked
    // device's settings once one is picked).
    void FindDevices();
    // Finds the ports again, and tells the service, which opens the line on
    // an adapter it waits for once it is there.
    void RefreshPorts();
    // Reads, which listen-only mode refuses with a word in the status bar:
    // it sends nothing.
    void ReadOnce();
    void ReadRegister(uint16_t Register);
    // Device -> Poll continuously: on starts the link first when it is
    // closed (and stays off when that fails); off stops at once.
    void SetPolling(bool On);
    // What the program does at launch, once its ports are chosen: polls when
    // Asked (every IntervalMs when given), or when polling was on as the
    // settings file was last written and the port is still the one it
    // names (another opens idle, and the status bar says how to start); on
    // a port still awaited, from when it opens.
    void StartPollingAtLaunch(bool Asked, std::optional<int> IntervalMs = {});
    // Shows the freshness, the counters and the greyed or current values as
    // they are now; also runs twice a second, so ages keep counting.
    void UpdateLiveState();

    // "Settings changed — start the link to apply" while the grid's protocol,
    // port or address differ from those of the open link; empty otherwise.
    QString SettingsHint() const;
    // The look chosen under View -> Theme.
    TThemeChoice ThemeChoice() const { return FThemeChoice; }

signals:
    // A read handed out by the poll service has been shown (well or not).
    void Polled();

protected:
    void FormCreate();
    // Writes the settings (a failure is reported and closing goes on), then
    // closes the link.
    void FormClose();
    void ZelvoModbus1ModbusMSGEvent(TZelvoModbus* Sender, int32_t MSG, const std::string& MSGStr);

    void closeEvent(QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    // What a scan took from the line, to be given back.
    struct TLineBeforeScan {
        bool Listening = false;
        TLinkCommands::TLent Line;
    };

    std::vector<QRect> Screens() const;
    QMargins FrameMargins() const;
    // Places the window, frame included, from Stored (frame position,
    // window size) within the work areas.
    void Place(const QRect& Stored);
    // Once shown, the frame is known: a window that sticks out is placed
    // again.
    void FitFrame();
    TLineBeforeScan TakeLineForScan();
    void GiveLineBack(const TLineBeforeScan& Before);

    void ConnectActions();
    // Follows the link's state: which commands can run, the settings hint.
    void UpdateLinkState();
    void ChooseTheme(int Theme);
    // What the service hands out, shown.
    void PollRead(const TPollRead& Read);
    void LineChanged(const TLineEvent& Event);
    void ShowFigures(const TAddressFigures& Figures);
    // Poll continuously shows whether the service polls.
    void ShowPolling();
    // True, with the reason in the status bar, while listen-only mode
    // forbids sending.
    bool RefusedWhileListening();
    // Runs a link command; its refusal goes to the status bar, its error to
    // the exception handler.
    void ShowRefusal(const std::function<std::optional<std::string>()>& Command);

    TMainWindowOptions FOptions;
    TPortHotplug* FPortHotplug = nullptr;
    TElidedLabel* FStatusText = nullptr;
    TElidedLabel* FSettingsHint = nullptr;
    QTimer* FLiveTimer = nullptr;
    // The link commands of the menus, on Poll.
    std::unique_ptr<TLinkCommands> FLink;
    int32_t FScanTimeoutMs = 100;  // Find devices' time per try, as last used
    std::string FSavedPort;        // the port the settings file chose
    bool FShown = false;
    TThemeChoice FThemeChoice = thCarbon;
    TListenerHandle FOnRead;
    TListenerHandle FOnHeard;
    TListenerHandle FOnLine;
    TListenerHandle FOnFigures;
    TListenerHandle FOnStatusText;
};

}  // namespace zelvo
