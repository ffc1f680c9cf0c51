/*
 * Connects the viewer's poll service to a store recorder and to the trend panel. Apply turns a
 * setting into one of three outcomes: a closed store, a failure shown in the status bar, or an
 * Open of the resolved path. Open builds the recorder, records the settings in use when a line is
 * open, pumps the recorder and asks THistoryLoader for the last day of the first polled address.
 * Line events and poll reads record the settings again when they may have changed, and a change of
 * polled address reloads the history. Loaded answers arrive in HistoryLoaded, which drops any that
 * no longer fit the polled address.
 */
#include "ui/store_ui.h"

#include "common/ini_file.h"
#include "device/zelvo_modbus.h"
#include "modbus/connection.h"
#include "recording/readings_recorder.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"
#include "store/settings_text.h"
#include "store/store_location.h"
#include "store/store_recorder.h"
#include "ui/recording_ui.h"
#include "ui/store_dialog.h"
#ifdef ZELVO_WITH_CHARTS
#include "ui/trend_panel.h"
#endif
#include "ui/viewer_actions.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>

#include <chrono>
#include <filesystem>

namespace zelvo {

namespace {

int64_t WallClockMs()
{
    using namespace std::chrono;
    // Wall-clock milliseconds since the epoch, the time base of the history request window.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

QString FileNameOf(const std::string& Path)
{
    // Only the file name goes on the status bar; the full path goes into the tooltip.
    return QString::fromStdString(std::filesystem::path(Path).filename().string());
}

}  // namespace

TStoreUi::TStoreUi(QMainWindow& Window, TViewerActions& Actions, TPollService& Service, TRecordingUi& Recording,
                   std::function<std::string()> IniFileName, std::function<void(const QString&)> ShowStatus)
    : QObject(&Window), FWindow(Window), FService(Service), FRecording(Recording), FReadings(Recording.Recorder()),
      FIniFileName(std::move(IniFileName)), FShowStatus(std::move(ShowStatus))
{
    StoreAction = new QAction(tr("History s&tore..."), this);
    StoreAction->setStatusTip(tr("Whether and where every reading and a journal of events are kept"));
    connect(StoreAction, &QAction::triggered, this, [this] { EditSetting(); });
    Actions.FileMenu->addAction(StoreAction);

    FLabel = new QLabel(&Window);
    FLabel->setObjectName(QStringLiteral("StoreState"));
    Window.statusBar()->addPermanentWidget(FLabel);

    connect(&FLoader, &THistoryLoader::Loaded, this, &TStoreUi::HistoryLoaded);
    FListeners.push_back(FService.Line.Add([this](const TLineEvent& Event) { Line(Event); }));
    FListeners.push_back(FService.Read.Add([this](const TPollRead&) {
        // Another poll interval is other settings in use.
        if (FRecorder && FService.Interval().count() != FRecordedIntervalMs)
            RecordSettings();
    }));
    ShowState(tr("Store off"), tr("Not storing"));
#ifdef ZELVO_WITH_CHARTS
    // As its window moves back past a day, the trend panel asks for older spans through LoadOlder
    // and draws them from FOlder.
    FRecording.TrendPanel().SetHistory(FOlder, [this](int64_t From, int64_t To, int64_t Every) {
        LoadOlder(From, To, Every);
    });
    connect(this, &TStoreUi::OlderShown, &FRecording.TrendPanel(), &TTrendPanel::Refresh);
#endif
}

TStoreUi::~TStoreUi()
{
    // Clearing the store listeners and the recorder here means the status listener is gone before
    // the recorder it reads.
    Close();
}

void TStoreUi::ReadIni(const TIniFile& Ini)
{
    Apply(ReadStoreSetting(Ini));
}

std::string TStoreUi::Path() const
{
    return FRecorder ? FRecorder->Path() : std::string();
}

void TStoreUi::Apply(const TStoreSetting& Setting)
{
    FSetting = Setting;
    if (!Setting.Enabled) {
        Close();
        ShowState(tr("Store off"), tr("Not storing: switched off under File \u2192 History store..."));
        return;
    }
    const std::string Path = StorePathOf(Setting);
    // An empty path means no file was named and no default could be built. The reason also goes to
    // the status line, because the user has to act on it.
    if (Path.empty()) {
        Close();
        ShowState(tr("Store failed"), tr("Cannot use the default store: no data folder is known ($XDG_DATA_HOME "
                                         "and $HOME are unset); name a file under File \u2192 History store..."));
        FShowStatus(FState);
        return;
    }
    // Applying the same path again keeps the open recorder, so accepting the dialog unchanged does
    // not reopen the file.
    if (FRecorder && FRecorder->Path() == Path)
        return;
    // Any other store is closed first, so at most one recorder is open at a time.
    Close();
    Open(Path);
}

void TStoreUi::Open(const std::string& Path)
{
    try {
        // The folder is made only for the default path; for a file the user named, its folder is
        // left as it is.
        if (FSetting.File.empty())
            MakeStoreFolder(Path);
        TStoreWriterOptions Options;
        Options.Wake = [this] { WakeFromWriter(); };
        FRecorder = std::make_unique<TStoreRecorder>(FService, Path, Options);
    } catch (const std::exception& Error) {
        ShowState(tr("Store failed"),
                  tr("%1; polling goes on, nothing is stored").arg(QString::fromStdString(Error.what())));
        FShowStatus(FState);
        return;
    }
    // The status listener goes into FStoreListeners, which Close clears before it resets the
    // recorder.
    FStoreListeners.push_back(FRecorder->StatusChanged.Add([this](const std::string& Text) {
        const bool Storing = FRecorder->Figures().Storing;
        ShowState(Storing ? tr("Store: %1").arg(FileNameOf(FRecorder->Path())) : tr("Store stopped"),
                  QString::fromStdString(Text));
        FShowStatus(FState);
        emit StateChanged();
    }));
    ShowState(tr("Store: %1").arg(FileNameOf(Path)),
              tr("Storing readings and journal in %1").arg(QString::fromStdString(Path)));
    // The settings in use are those of an open line.
    if (FService.LineOpen())
        RecordSettings();
    FRecorder->Pump();
    LoadHistory();
}

void TStoreUi::Close()
{
    FStoreListeners.clear();
    // Stores what is queued first.
    FRecorder.reset();
    // Forgetting the history address makes the next opened line reload the history, because an
    // empty optional never equals an address.
    FHistoryAddress.reset();
}

void TStoreUi::Line(const TLineEvent& Event)
{
    // Only a line that opens or comes back can change the settings in use or the polled address.
    if (!FRecorder || (Event.Kind != lkOpened && Event.Kind != lkBack))
        return;
    RecordSettings();
    // Another address is polled: the trend shows its history, not the
    // last one's readings.
    if (!FService.Addresses().empty() && FHistoryAddress != FService.Addresses().front()) {
        FReadings.ClearTrend();
        FOlder.Clear();
        LoadHistory();
#ifdef ZELVO_WITH_CHARTS
        FRecording.TrendPanel().ForgetHistory();
#endif
    }
}

void TStoreUi::RecordSettings()
{
    if (!FRecorder)
        return;
    const TZelvoModbus& Device = FService.Session().Device();
    const rezidiz::TModbusConnection& Link = FService.Session().Connection();
    TSettingsInUse Settings;
    Settings.Program = "viewer";
    // For TCP the host is recorded; for serial the port. Ascii is true only for the ASCII
    // protocol.
    if (Device.iModbusProtokoll == mbpTCP)
        Settings.Tcp = Device.oTcpHost;
    else
        Settings.Port = Device.SelectedComPort();
    Settings.Ascii = Device.iModbusProtokoll == mbpAscii;
    // A custom baud rate is recorded as its own value; any other rate is recorded through
    // BaudRateValue.
    Settings.Baud = Link.BaudRate() == rezidiz::brCustom ? Link.CustomBaudRate() : rezidiz::BaudRateValue(Link.BaudRate());
    Settings.Addresses = FService.Addresses();
    Settings.PollMs = uint32_t(FService.Interval().count());
    Settings.StaleAfterSeconds =
        uint32_t(std::chrono::duration_cast<std::chrono::seconds>(FService.StaleLimit()).count());
    // Remembered so the read listener can tell when the poll interval has changed.
    FRecordedIntervalMs = FService.Interval().count();
    FRecorder->RecordSettings(SettingsInUseText(Settings));
}

void TStoreUi::LoadHistory()
{
    if (!FRecorder || FService.Addresses().empty())
        return;
    THistoryRequest Request;
    Request.Path = FRecorder->Path();
    Request.Address = FService.Addresses().front();
    const int64_t Now = WallClockMs();
    // With HistoryMs at 86,400,000, the window starts exactly one day before now.
    Request.FromMs = Now - HistoryMs;
    // What is stored meanwhile the trend has from its own reads.
    Request.ToMs = Now + 1;
    Request.JoinLimitMs = FReadings.JoinLimitMs();
    // Set before loading, so that HistoryLoaded can drop an answer meant for an address polled
    // earlier.
    FHistoryAddress = Request.Address;
    FLoader.Load(std::move(Request));
}

void TStoreUi::LoadOlder(int64_t FromMs, int64_t ToMs, int64_t EveryMs)
{
    if (!FRecorder || FService.Addresses().empty())
        return;
    THistoryRequest Request;
    Request.Path = FRecorder->Path();
    Request.Address = FService.Addresses().front();
    Request.FromMs = FromMs;
    Request.ToMs = ToMs;
    // An EveryMs above zero marks an aggregate request; HistoryLoaded sends those answers to
    // FOlder. FHistoryAddress is left as it is here.
    Request.EveryMs = EveryMs;
    FLoader.Load(std::move(Request));
}

void TStoreUi::HistoryLoaded(const THistoryAnswer& Answer)
{
    if (!Answer.Error.empty()) {
        FShowStatus(tr("The trend's history could not be read: %1").arg(QString::fromStdString(Answer.Error)));
        return;
    }
    // Loads run on another thread, so an answer can arrive after the polled address has changed;
    // such answers are dropped.
    if (FService.Addresses().empty() || Answer.Request.Address != FService.Addresses().front())
        return;
    if (Answer.Request.EveryMs > 0) {
        // Each aggregate answer replaces FOlder as a whole, so FOlder holds only the latest window
        // asked for.
        FOlder.Clear();
        for (const TTrendSample& Sample : Answer.Samples)
            FOlder.Add(Sample);
        emit OlderShown(Answer.Samples.size());
        return;
    }
    // Also drops a last-day answer that arrives after Close, or after a newer LoadHistory for
    // another address.
    if (FHistoryAddress != Answer.Request.Address)
        return;
    FReadings.AddHistory(Answer.Samples);
    emit HistoryShown(Answer.Samples.size());
}

void TStoreUi::EditSetting()
{
    TStoreDialog Dialog(FSetting, QString::fromStdString(DefaultStorePath()), FState, &FWindow);
    // When Edit is set it stands in for the modal exec, so a test needs no user to answer.
    const bool Accepted = Edit ? Edit(Dialog) : Dialog.exec() == QDialog::Accepted;
    if (!Accepted)
        return;
    const TStoreSetting Chosen = Dialog.Setting();
    try {
        // If the settings file cannot be written, the error is shown, but the choice is still
        // applied for this run.
        TIniFile Ini(FIniFileName());
        WriteStoreSetting(Ini, Chosen);
    } catch (const std::exception& Error) {
        FShowStatus(QString::fromStdString(Error.what()));
    }
    // A file that failed is tried again: Apply keeps only a file in use.
    Apply(Chosen);
    emit SettingChosen();
}

void TStoreUi::ShowState(const QString& Label, const QString& State)
{
    FState = State;
    FLabel->setText(Label);
    FLabel->setToolTip(State);
}

void TStoreUi::WakeFromWriter()
{
    // On the writer's thread: one queued call at a time does what it did.
    if (FPumpQueued->exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before Pump runs, so a wake that comes during the pump queues another call
            // instead of being lost.
            FPumpQueued->store(false);
            // The recorder may have been closed between queueing this call and running it.
            if (FRecorder)
                FRecorder->Pump();
        },
        Qt::QueuedConnection);
}

}  // namespace zelvo
