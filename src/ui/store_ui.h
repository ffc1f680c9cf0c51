#pragma once
// TStoreUi: the viewer's side of the store. As the settings file's [Store]
// section says, it keeps every good read of the polled address and the
// journal (line, freshness, relays, sensor statuses, restarts, the settings
// in use) in the store file, through the same sink of the poll service as
// the command-line tool; the writing happens on the store's own thread.
// When the store opens, and when another address is polled, the trend gets
// the address's last 24 hours from the file, read on a thread of its own;
// a trend window reaching back further is drawn from the file's one-minute
// aggregates, asked for as the window moves.
//
//   File:       History store... (on or off, the file, what it does now)
//   Status bar: "Store: store.db", or "Store stopped" with the reason
//
// A store that cannot be opened, or stops storing (a full disk, a read-only
// file), is said once in the window's status line with the path and the
// reason; polling goes on, and storing resumes by itself when it can.

#include "common/listener_list.h"
#include "recording/trend_store.h"
#include "store/store_setting.h"
#include "ui/history_loader.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QLabel;
class QMainWindow;

namespace zelvo {

class TIniFile;
class TPollService;
class TReadingsRecorder;
class TRecordingUi;
class TStoreDialog;
class TStoreRecorder;
class TViewerActions;
struct TLineEvent;

class TStoreUi : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t HistoryMs = 24 * 3600 * 1000;

    // IniFileName names the settings file the setting is written to;
    // ShowStatus puts a text into the window's status line.
    TStoreUi(QMainWindow& Window, TViewerActions& Actions, TPollService& Service, TRecordingUi& Recording,
             std::function<std::string()> IniFileName, std::function<void(const QString&)> ShowStatus);
    ~TStoreUi() override;

    // Takes the setting of the settings file and opens the store as it says.
    void ReadIni(const TIniFile& Ini);
    // Opens (or closes) the store as Setting says; the same file stays open.
    void Apply(const TStoreSetting& Setting);
    // File -> History store...; a test may answer the dialog in Edit (return
    // false for Cancel).
    void EditSetting();
    std::function<bool(TStoreDialog& Dialog)> Edit;

    const TStoreSetting& Setting() const { return FSetting; }
    // The store file in use; empty while none is open.
    std::string Path() const;
    TStoreRecorder* Recorder() const { return FRecorder.get(); }
    // What the store does now, as the dialog and the status bar's tooltip say.
    QString StateText() const { return FState; }
    QLabel& StatusLabel() const { return *FLabel; }
    // Loads the last 24 hours of the polled address into the trend.
    void LoadHistory();
    THistoryLoader& Loader() { return FLoader; }
    // The aggregates of the polled address in spans of EveryMs, for a
    // trend window further back than a day; they go into Older.
    void LoadOlder(int64_t FromMs, int64_t ToMs, int64_t EveryMs);
    const TTrendStore& Older() const { return FOlder; }

    QAction* StoreAction = nullptr;

signals:
    // A stored history was put into the trend (Samples of them).
    void HistoryShown(size_t Samples);
    // The aggregates asked for are in Older.
    void OlderShown(size_t Samples);
    // StateText changed after a status of the store was said.
    void StateChanged();
    // The user chose another setting in the dialog (it is applied).
    void SettingChosen();

private:
    void Open(const std::string& Path);
    void Close();
    void Line(const TLineEvent& Event);
    void RecordSettings();
    void HistoryLoaded(const THistoryAnswer& Answer);
    void ShowState(const QString& Label, const QString& State);
    void WakeFromWriter();

    QMainWindow& FWindow;
    TPollService& FService;
    TRecordingUi& FRecording;
    TReadingsRecorder& FReadings;
    // Three samples (lowest, mean, highest) per span, some 3,000 spans.
    TTrendStore FOlder{10000};
    std::function<std::string()> FIniFileName;
    std::function<void(const QString&)> FShowStatus;
    TStoreSetting FSetting;
    std::unique_ptr<TStoreRecorder> FRecorder;
    QLabel* FLabel = nullptr;
    QString FState;
    THistoryLoader FLoader;
    std::optional<uint8_t> FHistoryAddress;  // whose history the trend holds
    int64_t FRecordedIntervalMs = -1;
    // Set while a call of Pump is queued: the writer wakes often.
    std::shared_ptr<std::atomic<bool>> FPumpQueued = std::make_shared<std::atomic<bool>>(false);
    std::vector<TListenerHandle> FListeners;
    std::vector<TListenerHandle> FStoreListeners;
};

}  // namespace zelvo
