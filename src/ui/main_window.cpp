/*
 * Builds the viewer's main window: the status bar, the grid, the session with its device, the poll
 * service and link commands, and the recording, store, traffic and journal parts, all wired
 * together by event subscriptions and Qt signals. User commands go to methods here that call the
 * link commands under CallHandled or ShowRefusal. They then bring the polling check box and the
 * link display up to date through ShowPolling and UpdateLinkState. Reads and line events come back
 * through subscriptions to fill the grid, freshness lamp and counters, and a half-second timer
 * refreshes ages between reads. Settings are read once by FormCreate and written on close. Window
 * placement accounts for frame margins and the screens' work areas.
 */
#include "ui/main_window.h"

#include "common/ini_file.h"
#include "common/settings_location.h"
#include "device/image_indices.h"
#include "device/link_control.h"
#include "device/zelvo_modbus.h"
#include "ports/port_watcher.h"
#include "session/launch_polling.h"
#include "session/link_commands.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"
#include "store/store_setting.h"
#include "ui/about_box.h"
#include "ui/counters_panel.h"
#include "ui/edit_connection_settings.h"
#include "ui/elided_label.h"
#include "ui/freshness_indicator.h"
#include "ui/grid_colors.h"
#include "ui/handled_call.h"
#include "ui/journal_source.h"
#include "ui/journal_ui.h"
#include "ui/line_profile_edit.h"
#include "ui/modbus_view.h"
#include "ui/modbus_view_cells.h"
#include "ui/poll_timer.h"
#include "ui/port_hotplug.h"
#include "ui/recording_ui.h"
#include "ui/scan_dialog.h"
#include "ui/state_image_list.h"
#include "ui/store_ui.h"
#include "ui/traffic_actions.h"
#include "ui/viewer_actions.h"
#include "ui/window_placement.h"
#include "ui/zelvo_modbus_settings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QStatusBar>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace zelvo {
namespace {

constexpr const char* MainSection = "Main";
// The client size used when the settings file keeps none; Place treats it like a stored size.
constexpr int32_t DefaultWidth = 1600;
constexpr int32_t DefaultHeight = 1000;
// Of the panels' layout as kept in the settings file; a new one for a layout
// that older states would restore wrongly.
constexpr int PanelStateVersion = 1;
// Find devices: how long each address has to answer.
constexpr const char* ScanSection = "Scan";
// Used when the settings file has no [Scan] Timeout. The dialog's value is written back after each
// scan.
constexpr int32_t DefaultScanTimeoutMs = 100;
// How often ages and states are shown anew between reads.
constexpr int LiveStateRefreshMs = 500;
// Shown while ChosenSettingsDiffer reports that the chosen settings are not yet those of the link.
constexpr const char* SettingsHintText = "Settings changed \u2014 start the link to apply";
// Shown only when no settings file existed at creation; see FormCreate.
constexpr const char* FirstStartText = "To begin, pick the port in the grid and choose Connection \u2192 Start link "
                                      "(Ctrl+L); to try the viewer without a device, start it with --demo";
// The text RefusedWhileListening shows when a read or polling is asked for while listening.
constexpr const char* ListeningReadsNothingText =
    "Listen only sends nothing: uncheck Connection \u2192 Listen only to read the device";

}  // namespace

TfrmMain::TfrmMain(TMainWindowOptions Options, QWidget* Parent) : QMainWindow(Parent), FOptions(std::move(Options))
{
    setWindowTitle(QStringLiteral("Zelvo-Modbus-Viewer"));
    Actions = new TViewerActions(*this);

    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(true);
    // The one stretching widget in the status bar; the permanent widgets keep their size beside
    // it.
    FStatusText = new TElidedLabel(StatusBar);
    // What happened last matters more than the counters beside it: it gives
    // way last.
    FStatusText->SetMinimumCharacters(32);
    StatusBar->addWidget(FStatusText, 1);
    FSettingsHint = new TElidedLabel(StatusBar);
    FSettingsHint->setObjectName(QStringLiteral("SettingsHint"));
    StatusBar->addPermanentWidget(FSettingsHint);
    Freshness = new TFreshnessIndicator(StatusBar);
    StatusBar->addPermanentWidget(Freshness);
    Counters = new TCountersPanel(StatusBar);
    StatusBar->addPermanentWidget(Counters);
    setStatusBar(StatusBar);

    ModbusView1 = new TModbusView(this);
    ModbusView1->setObjectName(QStringLiteral("ModbusView1"));
    ApplyGridColors(*ModbusView1);
    setCentralWidget(ModbusView1);

    // Made from udev only when the options bring no watcher. The same shared watcher feeds the
    // session's port probe, the hotplug signal and the service's adapter following.
    if (!FOptions.PortWatcher)
        FOptions.PortWatcher = std::make_shared<TPortWatcher>(MakeUdevPortSource());
    TZelvoSessionOptions SessionOptions;
    SessionOptions.ComPortProbe = FOptions.ComPortProbe;
    // A probe given in the options wins over the watcher.
    if (!SessionOptions.ComPortProbe)
        SessionOptions.ComPortProbe = [Watcher = FOptions.PortWatcher] { return Watcher->Ports(); };
    // Adapters came or went: the port list is found again, and an adapter
    // the service waits for is looked for at once.
    FPortHotplug = new TPortHotplug(*FOptions.PortWatcher, this);
    connect(FPortHotplug, &TPortHotplug::Changed, this, [this] { RefreshPorts(); });

    // ZelvoModbus1 points into the session, and the poll service and link commands hold references
    // to what comes before them. The destructor releases them in reverse order.
    Session = std::make_unique<TZelvoSession>(std::move(SessionOptions));
    ZelvoModbus1 = &Session->Device();
    Poll = std::make_unique<TPollService>(*Session);
    FLink = std::make_unique<TLinkCommands>(*Poll);
    Poll->FollowAdapters([Watcher = FOptions.PortWatcher] { return Watcher->Ports(); },
                         FOptions.PortWatcher->Options().ByIdDir);
    ZelvoModbus1->SetName("ZelvoModbus1");
    // Each subscription is kept in a member, so the destructor can end it before the objects its
    // lambda uses are gone.
    FOnStatusText = Session->StatusText.Add(
        [this](const std::string& Text) { ZelvoModbus1ModbusMSGEvent(ZelvoModbus1, 0, Text); });
    FOnRead = Poll->Read.Add([this](const TPollRead& Read) { PollRead(Read); });
    FOnLine = Poll->Line.Add([this](const TLineEvent& Event) { LineChanged(Event); });
    FOnFigures = Poll->FiguresChanged.Add([this](uint8_t) { UpdateLiveState(); });
    Polling = new TPollTimer(*Poll, this);
    FLiveTimer = new QTimer(this);
    FLiveTimer->start(LiveStateRefreshMs);

    PngImageList1 = std::make_unique<TStateImageList>();
    // The grid keeps a plain pointer to the list owned here.
    ModbusView1->SetImages(PngImageList1.get());
    ModbusView1->SetZelvoModbus(ZelvoModbus1);
    // Recording is built before Store, which takes a reference to it.
    Recording = new TRecordingUi(*this, *Actions, *Poll, [this](const QString& Text) { SetStatusText(Text); });
    Store = new TStoreUi(*this, *Actions, *Poll, *Recording, [this] { return IniFileName(); },
                         [this](const QString& Text) { SetStatusText(Text); });
    // The grid's own buttons go through the same methods as the menus, so listen-only refuses them
    // in the same way.
    ModbusView1->OnStartLink = [this] { StartLink(); };
    ModbusView1->OnReadOnce = [this] { ReadOnce(); };
    ModbusView1->OnReadRegister = [this](uint16_t Register) { ReadRegister(Register); };
    Traffic = std::make_unique<TTrafficActions>(*this, *Actions, *Poll);
    // Listening, the grid gets what is heard as it gets what is read.
    FOnHeard = Traffic->ListenOnly().ImageHeard.Add([this](const TPollRead& Read) { ModbusView1->TakeRead(Read); });
    Journal = std::make_unique<TJournalUi>(
        *this, *Actions, *ModbusView1, [this] { return uint8_t(ZelvoModbus1 ? ZelvoModbus1->iModbusAdress & 0xFF : 0); },
        IniFileName(), [this](const QString& Text) { SetStatusText(Text); });
    // The journal reads the file the store writes.
    connect(Store, &TStoreUi::SettingChosen, this,
            [this] { Journal->Source().SetPath(StorePathOf(Store->Setting())); });

    // Actions are connected before the settings are read. That is why ReadIni blocks the interval
    // box's signal and sets the poll service's interval itself.
    ConnectActions();
    FormCreate();
    // A saved adapter not plugged in yet: the service opens the line on it
    // when it comes.
    if (ZelvoModbus1->oComIndex >= 0 && !ZelvoModbus1->ComPortInfo(ZelvoModbus1->oComIndex).Present)
        Poll->AwaitPort();
    // Enables Stop and Read once for the state the line is in after the settings were read.
    UpdateLinkState();
}

TfrmMain::~TfrmMain()
{
    // The grid goes after the device component and hears of its removal.
    delete Polling;
    Polling = nullptr;
    FOnStatusText.Reset();
    // Store goes before Recording, whose reference it holds.
    delete std::exchange(Store, nullptr);
    delete std::exchange(Recording, nullptr);
    FOnRead.Reset();
    FOnHeard.Reset();
    FOnLine.Reset();
    FOnFigures.Reset();
    Journal.reset();
    Traffic.reset();
    // Nulled before the session frees the device, so callbacks still running during teardown see
    // null instead of the freed device.
    ZelvoModbus1 = nullptr;
    FLink.reset();
    Poll.reset();
    Session.reset();
}

std::string TfrmMain::IniFileName() const
{
    // An explicit settings file wins. Otherwise the file is derived from the executable path given
    // in the options, or from Qt's application path.
    if (!FOptions.SettingsFile.empty())
        return FOptions.SettingsFile;
    const std::string Executable = FOptions.ExecutablePath.empty()
                                       ? QCoreApplication::applicationFilePath().toStdString()
                                       : FOptions.ExecutablePath;
    return SettingsFileFor(Executable);
}

void TfrmMain::ReadIni()
{
    const TIniFile Ini(IniFileName());
    const QRect Stored(Ini.ReadInteger(MainSection, "Left", 0), Ini.ReadInteger(MainSection, "Top", 0),
                       Ini.ReadInteger(MainSection, "Width", DefaultWidth),
                       Ini.ReadInteger(MainSection, "Height", DefaultHeight));
    // Placement comes before the session's settings; the maximised state is applied after the
    // normal rectangle is set.
    Place(Stored);
    if (Ini.ReadInteger(MainSection, "Maximized", 0) != 0)
        setWindowState(windowState() | Qt::WindowMaximized);
    Session->ReadIni(Ini);
    // The port as saved, compared later by StartPollingAtLaunch with the port chosen at launch.
    FSavedPort = ZelvoModbus1->SelectedComPort();
    // Polls a single address, the low byte of the device's address.
    Poll->SetAddresses({static_cast<uint8_t>(ZelvoModbus1->iModbusAdress & 0xFF)});
    Poll->SetInterval(Session->LiveSettings().PollInterval);
    Poll->SetStaleLimit(Session->LiveSettings().StaleLimit);
    {
        const QSignalBlocker Quiet(Actions->PollInterval);
        // The service already has the interval, so the box only shows it here without echoing it
        // to the poll timer.
        Actions->PollInterval->setValue(int(Session->LiveSettings().PollInterval.count()));
    }
    ChooseTheme(ThemeFromSettingName(Ini.ReadString(MainSection, "Theme", ThemeSettingName(thCarbon))));
    Traffic->ReadIni(Ini);
    Store->ReadIni(Ini);
    FScanTimeoutMs = Ini.ReadInteger(ScanSection, "Timeout", DefaultScanTimeoutMs);
    // Which panels are open, where they are docked and how large: as left.
    // A value that is not such a state (edited, or of another version) is
    // passed over and the panels stay as built.
    const std::string Panels = Ini.ReadString(MainSection, "Panels", "");
    if (!Panels.empty())
        restoreState(QByteArray::fromBase64(QByteArray::fromStdString(Panels)), PanelStateVersion);
}

void TfrmMain::WriteIni()
{
    TIniFile Ini(IniFileName());
    // Written once when all is set, so that closing costs one file write.
    Ini.BeginUpdate();
    // A maximised window keeps the place it returns to (one never shown
    // has none but the one it was given).
    const bool Maximized = isMaximized();
    const bool Restorable = Maximized && normalGeometry().isValid();
    // normalGeometry is the client area. Its top-left minus the frame gives the frame's origin, as
    // x() and y() give for the unmaximised case. Example: normal left 110 and frame left 10 write
    // Left 100, which Place grows back by the frame.
    const QRect Normal = Restorable ? normalGeometry() : geometry();
    const QMargins Frame = FrameMargins();
    Ini.WriteInteger(MainSection, "Width", Normal.width());
    Ini.WriteInteger(MainSection, "Height", Normal.height());
    Ini.WriteInteger(MainSection, "Left", Restorable ? Normal.left() - Frame.left() : x());
    Ini.WriteInteger(MainSection, "Top", Restorable ? Normal.top() - Frame.top() : y());
    Ini.WriteInteger(MainSection, "Maximized", Maximized ? 1 : 0);
    Ini.WriteString(MainSection, "Theme", ThemeSettingName(FThemeChoice));
    TZelvoLiveSettings Live = Session->LiveSettings();
    Live.PollInterval = std::chrono::milliseconds(Actions->PollInterval->value());
    // The polling flag saved for the next start is what KeepsPollingOn makes of polling now, the
    // link's port and the chosen port.
    Live.Polling = KeepsPollingOn(Polling->Active(), Session->Connection().Port(), ZelvoModbus1->SelectedComPort());
    Session->SetLiveSettings(Live);
    Session->WriteIni(Ini);
    Traffic->WriteIni(Ini);
    Ini.WriteInteger(ScanSection, "Timeout", FScanTimeoutMs);
    // Base64 of Qt's saved dock state, read back by ReadIni.
    Ini.WriteString(MainSection, "Panels", saveState(PanelStateVersion).toBase64().toStdString());
    Ini.EndUpdate();
}

QString TfrmMain::StatusText() const
{
    return FStatusText->text();
}

void TfrmMain::SetStatusText(const QString& Text)
{
    FStatusText->setText(Text);
}

void TfrmMain::SelectComPort(const std::string& Path)
{
    const std::string Before = ZelvoModbus1->SelectedComPort();
    ZelvoModbus1->SelectComPort(Path);
    ModbusView1->InvalidateRow(row::Port);
    // PortChosen runs only when the selection really changed; choosing the same path again only
    // redraws the port row.
    if (ZelvoModbus1->SelectedComPort() != Before)
        CallHandled([this] { FLink->PortChosen(); });
    UpdateLinkState();
}

void TfrmMain::StartLink()
{
    // A start the link commands decline shows its reason in the status bar instead of an error.
    ShowRefusal([this] { return FLink->StartLink(); });
    UpdateLinkState();
}

void TfrmMain::StopLink()
{
    CallHandled([this] { FLink->StopLink(); });
    ShowPolling();
    UpdateLinkState();
}

void TfrmMain::ShowRefusal(const std::function<std::optional<std::string>()>& Command)
{
    std::optional<std::string> Refused;
    // Exceptions go to CallHandled's error display and leave Refused empty; a returned reason goes
    // to the status bar.
    CallHandled([&] { Refused = Command(); });
    if (Refused)
        SetStatusText(QString::fromStdString(*Refused));
}

void TfrmMain::FindDevices()
{
    // Holds the line state from the first ScanStarting to ScanEnded. A second ScanStarting while
    // it is held takes nothing, so the first state is the one given back.
    std::optional<TLineBeforeScan> Taken;
    bool Picked = false;
    {
        TScanDialog Dialog(*ZelvoModbus1, this);
        Dialog.Timeout->setValue(FScanTimeoutMs);
        // The scan needs the port to itself while it runs, and only then.
        connect(&Dialog, &TScanDialog::ScanStarting, this, [this, &Taken] {
            if (!Taken)
                Taken = TakeLineForScan();
        });
        connect(&Dialog, &TScanDialog::ScanEnded, this, [this, &Taken] {
            if (Taken)
                GiveLineBack(*std::exchange(Taken, std::nullopt));
        });
        Picked = Dialog.exec() == QDialog::Accepted;
        // The timeout is kept even when the dialog is cancelled.
        FScanTimeoutMs = Dialog.Timeout->value();
    }
    // A scan cut short by closing the dialog: its line is free only now.
    if (Taken)
        GiveLineBack(*Taken);
    // After a pick a closed link stays closed; only an open one is started again on the new
    // device.
    if (Picked) {
        ModbusView1->Invalidate();
        // The link goes on with the picked device's protocol, rate and address.
        if (Poll->LineOpen())
            StartLink();
    }
    UpdateLinkState();
}

TfrmMain::TLineBeforeScan TfrmMain::TakeLineForScan()
{
    TLineBeforeScan Before;
    Before.Listening = Traffic->ListenOnly().Active();
    // Unchecking the action lets its own handler stop listening; only a check mark set at this
    // point is restored by GiveLineBack.
    if (Before.Listening)
        Traffic->ListenOnlyAction()->setChecked(false);
    // If LendLine throws, Before.Line stays as built and that is what GiveBack gets later.
    CallHandled([&] { Before.Line = FLink->LendLine(); });
    ShowPolling();
    UpdateLinkState();
    return Before;
}

void TfrmMain::GiveLineBack(const TLineBeforeScan& Before)
{
    // Listening is restored through its action instead of giving the line back; otherwise
    // GiveBack's refusal shows in the status bar.
    if (Before.Listening)
        Traffic->ListenOnlyAction()->setChecked(true);
    else
        ShowRefusal([&] { return FLink->GiveBack(Before.Line); });
    ShowPolling();
    UpdateLinkState();
}

void TfrmMain::EditConnection()
{
    CallHandled([this] {
        if (ZelvoModbus1->iModbusProtokoll == mbpTCP) {
            // A TCP line has no profile to switch to: its page comes first,
            // and a closed link shows what its next start uses.
            rezidiz::TModbusConnection& Link = *ZelvoModbus1->oZelvoModbusConnection;
            if (!Link.Active()) {
                // Only a closed link is filled from the TCP profile, so an open one shows what it
                // runs with.
                ZelvoModbus1->LineSettings(mbpTCP).ApplyTo(Link);
                Link.SetTransmissionMode(rezidiz::tmRTU);
            }
            if (EditConnectionSettings(Link, QString::fromLatin1(ConnectionSettingsCaption), &ZelvoModbus1->oTcpLink, {},
                                       this))
                ZelvoModbus1->KeepLineSettings();
            return;
        }
        // A failure in the dialog or in reopening stops here and is shown by CallHandled. The grid
        // and the link display are refreshed either way.
        if (const std::optional<TLineProfileChoice> Choice = EditLineProfile(*ZelvoModbus1, this))
            ApplyLineProfile(*Choice, *Poll);
    });
    // The grid's protocol or port may have changed with it.
    ModbusView1->Invalidate();
    ShowPolling();
    UpdateLinkState();
}

void TfrmMain::RefreshPorts()
{
    // Two separate calls, so a failing port refresh still lets the service hear that the ports
    // changed.
    CallHandled([this] { ZelvoModbus1->RefreshComPorts(); });
    ModbusView1->InvalidateRow(row::Port);
    CallHandled([this] { Poll->PortsChanged(); });
    UpdateLinkState();
}

bool TfrmMain::RefusedWhileListening()
{
    // Traffic is null while the constructor builds it, so nothing is refused then.
    if (!Traffic || !Traffic->ListenOnly().Active())
        return false;
    SetStatusText(QString::fromUtf8(ListeningReadsNothingText));
    return true;
}

void TfrmMain::ReadOnce()
{
    if (RefusedWhileListening())
        return;
    CallHandled([this] { Poll->ReadOnce(); });
}

void TfrmMain::ReadRegister(uint16_t Register)
{
    if (RefusedWhileListening())
        return;
    // Unlike ReadOnce, errors here are not caught in this method.
    Poll->ReadRegister(Register);
}

void TfrmMain::SetPolling(bool On)
{
    // A refused start puts the check box back to what the service does, without signals.
    if (On && RefusedWhileListening()) {
        ShowPolling();
        return;
    }
    if (On)
        ShowRefusal([this] { return FLink->StartPolling(); });
    else
        FLink->StopPolling();
    ShowPolling();
    UpdateLinkState();
}

void TfrmMain::StartPollingAtLaunch(bool Asked, std::optional<int> IntervalMs)
{
    // The box's valueChanged signal carries the launch interval on to the poll timer.
    if (IntervalMs)
        Actions->PollInterval->setValue(*IntervalMs);
    const std::string Port = ZelvoModbus1->SelectedComPort();
    // LaunchPolling decides from the asked flag, the saved polling flag and the saved and current
    // ports: stay idle silently, say why the line stays idle, or start.
    switch (LaunchPolling(Asked, Session->LiveSettings().Polling, FSavedPort, Port)) {
    case lpStay:
        return;
    case lpIdleLine:
        SetStatusText(QString::fromStdString(IdleLineText(Port, FSavedPort)));
        return;
    case lpStart:
        break;
    }
    if (RefusedWhileListening()) {
        ShowPolling();
        return;
    }
    ShowRefusal([this] { return FLink->StartPollingAtLaunch(); });
    ShowPolling();
    UpdateLinkState();
}

void TfrmMain::ShowPolling()
{
    // Blocked so showing the service's state does not call SetPolling again.
    const QSignalBlocker Quiet(Actions->PollContinuously);
    Actions->PollContinuously->setChecked(Poll->Polling());
}

void TfrmMain::PollRead(const TPollRead& Read)
{
    ModbusView1->TakeRead(Read);
    // Every read goes to the grid. Only reads of the first polled address update the freshness
    // lamp and counters; Polled is emitted for every read.
    if (!Poll->Addresses().empty() && Read.Address == Poll->Addresses().front())
        ShowFigures(Read.Figures);
    emit Polled();
}

void TfrmMain::LineChanged(const TLineEvent& Event)
{
    // While the adapter is away its state stands, not the link's texts.
    const bool Away = Poll->WaitingForAdapter() && Event.Kind != lkWaiting;
    // Only waiting, lost and failed-open events with a text reach the status bar. Example: a lost
    // event while the service waits for the adapter is Away and is not shown.
    if (!Event.Text.empty() && !Away && (Event.Kind == lkWaiting || Event.Kind == lkLost || Event.Kind == lkOpenFailed))
        SetStatusText(QString::fromStdString(Event.Text));
    ModbusView1->RefreshCells();
    ShowPolling();
    UpdateLinkState();
}

void TfrmMain::UpdateLiveState()
{
    // Also reached from the timer and from FiguresChanged during construction and teardown, when
    // the session, the service or the addresses may be absent.
    if (!Session || !Poll || Poll->Addresses().empty())
        return;
    ShowFigures(Poll->Figures());
}

void TfrmMain::ShowFigures(const TAddressFigures& Figures)
{
    const THostTime Now = Session->Now();
    const TFreshnessJudge& Judge = Figures.Freshness;
    Freshness->Show(Judge, Now);
    ModbusView1->SetDataCurrent(Judge.ValuesCurrent(Now.Steady));
    // One signal: the lamp is green while the open link's reads succeed,
    // red when they fail or the link is closed, as the word beside it says.
    const bool Answering = Poll->LineOpen() && Judge.FailuresInARow() == 0;
    ModbusView1->SetLinkState(QString::fromStdString(Judge.StateWord(Now.Steady)),
                              QString::fromStdString(Judge.StateText(Now.Steady)),
                              FreshnessColor(Judge, Now.Steady), Answering ? ImageOkButton : ImageStop);
    Counters->Show(Figures.Counters.Counts());
}

QString TfrmMain::SettingsHint() const
{
    return FSettingsHint->text();
}

void TfrmMain::ConnectActions()
{
    connect(Actions->StartLink, &QAction::triggered, this, [this] { StartLink(); });
    connect(Actions->StopLink, &QAction::triggered, this, [this] { StopLink(); });
    connect(Actions->ConnectionSettings, &QAction::triggered, this, [this] { EditConnection(); });
    connect(Actions->FindDevices, &QAction::triggered, this, [this] { FindDevices(); });
    connect(Actions->RefreshPorts, &QAction::triggered, this, [this] { RefreshPorts(); });
    connect(Actions->Quit, &QAction::triggered, this, &QWidget::close);
    connect(Actions->ReadOnce, &QAction::triggered, this, [this] { ReadOnce(); });
    connect(Actions->ThemeCarbon, &QAction::triggered, this, [this] { ChooseTheme(thCarbon); });
    connect(Actions->ThemeSystem, &QAction::triggered, this, [this] { ChooseTheme(thSystem); });
    connect(Actions->About, &QAction::triggered, this, [this] { ShowAbout(this); });
    connect(ModbusView1, &TModbusView::Edited, this, [this](int Row) {
        if (Row == row::Port)
            CallHandled([this] { FLink->PortChosen(); });
        UpdateLinkState();
    });
    connect(Actions->PollContinuously, &QAction::toggled, this, [this](bool On) { SetPolling(On); });
    connect(Actions->PollInterval, &QSpinBox::valueChanged, this,
            [this](int Ms) { Polling->SetInterval(std::chrono::milliseconds(Ms)); });
    auto ResetCounters = [this] {
        Poll->ResetCounters();
        UpdateLiveState();
    };
    connect(Actions->ResetCounters, &QAction::triggered, this, ResetCounters);
    connect(Counters, &TCountersPanel::ResetRequested, this, ResetCounters);
    connect(FLiveTimer, &QTimer::timeout, this, [this] { UpdateLiveState(); });
}

void TfrmMain::UpdateLinkState()
{
    const bool Open = Poll && Poll->LineOpen();
    Actions->StopLink->setEnabled(Open);
    Actions->ReadOnce->setEnabled(Open);
    // The hint text is empty whenever the chosen settings match the link's.
    FSettingsHint->setText(ZelvoModbus1 && ChosenSettingsDiffer(*ZelvoModbus1) ? QString::fromUtf8(SettingsHintText)
                                                                              : QString());
    // A start on another address: the grid no longer shows the old one's
    // values as the new one's.
    if (Traffic && Traffic->ListenOnly().Active())
        ModbusView1->ShowAddress(Traffic->ListenOnly().Address());
    else if (Poll && !Poll->Addresses().empty())
        ModbusView1->ShowAddress(Poll->Addresses().front());
    UpdateLiveState();
}

void TfrmMain::ChooseTheme(int Theme)
{
    FThemeChoice = TThemeChoice(Theme);
    // With a theme applier the theme applied may differ from the one asked, and the checked action
    // follows what was applied. Without one the asked choice stands.
    if (FOptions.Theme) {
        FOptions.Theme->Apply(FThemeChoice);
        FThemeChoice = FOptions.Theme->Current();
    }
    (FThemeChoice == thCarbon ? Actions->ThemeCarbon : Actions->ThemeSystem)->setChecked(true);
}

void TfrmMain::FormCreate()
{
    std::error_code Unknown;
    // Decided before ReadIni. An error while checking counts as not the first start, so no
    // first-start text is shown then.
    const bool FirstStart = !std::filesystem::exists(IniFileName(), Unknown) && !Unknown;
    ReadIni();
    // Nothing chosen yet: say how to begin.
    if (FirstStart)
        SetStatusText(QString::fromUtf8(FirstStartText));
}

void TfrmMain::FormClose()
{
    // The settings are written before the line closes, so the saved polling flag reflects polling
    // as it was at close.
    CallHandled([this] { WriteIni(); });
    // Polling ends at once; a read still pending is cancelled with the link.
    FLiveTimer->stop();
    CallHandled([this] { Poll->CloseLine(); });
}

void TfrmMain::ZelvoModbus1ModbusMSGEvent(TZelvoModbus*, int32_t, const std::string& MSGStr)
{
    // While the adapter is away its state stands, not the link's texts.
    if (Poll && Poll->WaitingForAdapter())
        return;
    SetStatusText(QString::fromStdString(MSGStr));
}

void TfrmMain::closeEvent(QCloseEvent* Event)
{
    FormClose();
    // Closing always proceeds; errors in FormClose are only shown.
    Event->accept();
}

void TfrmMain::showEvent(QShowEvent* Event)
{
    QMainWindow::showEvent(Event);
    // Only the first show the program asks for gets a fit; later shows and those the window system
    // makes do not.
    if (FShown || Event->spontaneous())
        return;
    FShown = true;
    // After the window system has had its turn with the new window.
    QTimer::singleShot(0, this, [this] { FitFrame(); });
}

QMargins TfrmMain::FrameMargins() const
{
    if (FOptions.Frame)
        return FOptions.Frame();
    const QWindow* Handle = windowHandle();
    const QMargins Told = Handle ? Handle->frameMargins() : QMargins();
    // Before the first show, when the window system reports no margins, AssumedFrame is used.
    // After it the margins told are taken even when zero.
    return Told.isNull() && !FShown ? AssumedFrame : Told;
}

void TfrmMain::Place(const QRect& Stored)
{
    const QMargins Frame = FrameMargins();
    // The stored rectangle is the frame's origin with the client size. It is grown by the frame,
    // placed over the screens, then shrunk back to at least 1x1. Example: 1600x1000 with a frame
    // of 10 left, 30 top, 10 right and 10 bottom is placed as 1620x1040.
    const QRect Placed = PlaceWindow(QRect(Stored.topLeft(), Stored.size().grownBy(Frame)), Screens());
    move(Placed.topLeft());
    resize(Placed.size().shrunkBy(Frame).expandedTo(QSize(1, 1)));
}

void TfrmMain::FitFrame()
{
    // A maximised or full-screen window is left as the window system keeps it.
    if (isMaximized() || isFullScreen())
        return;
    const QMargins Frame = FrameMargins();
    const QRect Framed(pos(), size().grownBy(Frame));
    // The window is left alone if its framed rectangle fits inside one screen's work area;
    // otherwise it is placed again from its current position and size.
    for (const QRect& Area : Screens())
        if (Area.contains(Framed))
            return;
    Place(QRect(pos(), size()));
}

std::vector<QRect> TfrmMain::Screens() const
{
    if (FOptions.Screens)
        return FOptions.Screens();
    // Work areas: a window under a panel or a dock is as hidden as one
    // beyond the screen's edge.
    std::vector<QRect> Result;
    // The primary screen's area first, then the others', each of them once.
    if (const QScreen* Primary = QGuiApplication::primaryScreen())
        Result.push_back(Primary->availableGeometry());
    for (const QScreen* Screen : QGuiApplication::screens())
        if (Screen != QGuiApplication::primaryScreen())
            Result.push_back(Screen->availableGeometry());
    return Result;
}

}  // namespace zelvo
