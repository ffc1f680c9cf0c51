#pragma once
// TRecordingUi: the viewer's side of readings over time. It keeps the trend
// and the readings log of the window's session (through the Qt-free
// recorder) and the service snapshot, and offers them in the window's menus:
//
//   File:   Save service snapshot..., Copy as text
//   Device: Log to file... (checked while logging; unchecking stops)
//   View:   Trend (the trend panel in a dock), in builds with Qt Charts
//
// The menus are those of the window's actions.
// Errors that reach the program's error display are noted for the snapshot.

#include "modbus/exception_handler.h"
#include "recording/readings_recorder.h"
#include "recording/session_snapshot.h"
#include "ui/save_file_dialog.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QDockWidget;
class QMainWindow;

namespace zelvo {

class TTrendPanel;
class TPollService;
class TViewerActions;

class TRecordingUi : public QObject {
    Q_OBJECT
public:
    // ShowStatus puts a text into the window's status bar.
    TRecordingUi(QMainWindow& Window, TViewerActions& Actions, TPollService& Service,
                 std::function<void(const QString&)> ShowStatus);
    ~TRecordingUi() override;

    // How a file is chosen: a dialog unless a test sets another. Empty when
    // the user cancelled.
    std::function<QString(const TSaveFileQuestion& Question)> AskSaveFile;

    // Starts logging to Path; false (and the reason shown) when the file
    // cannot take the log.
    bool StartLog(const QString& Path);
    void StopLog();
    // Writes the snapshot to Path; false (and the reason shown) on failure.
    bool SaveSnapshot(const QString& Path);
    void CopySnapshotText();
    // An error the window caught and showed, for the snapshot.
    void NoteError(const QString& Text);

    TReadingsRecorder& Recorder() { return FRecorder; }
    TSessionSnapshot& Snapshot() { return FSnapshot; }
#ifdef ZELVO_WITH_CHARTS
    TTrendPanel& TrendPanel() const { return *FTrendPanel; }
    QDockWidget& TrendDock() const { return *FTrendDock; }
#endif
    // The message of the last error shown in a box (for tests).
    const QString& LastMessage() const { return FLastMessage; }

    QAction* SaveSnapshotAction = nullptr;
    QAction* CopyAsTextAction = nullptr;
    QAction* LogToFileAction = nullptr;
    QAction* TrendAction = nullptr;  // none without Qt Charts

private:
    void ShowMessage(const QString& Text);
    void LogFailed(const std::string& Message);

    QMainWindow& FWindow;
    std::function<void(const QString&)> FShowStatus;
    TReadingsRecorder FRecorder;
    TSessionSnapshot FSnapshot;
    QDockWidget* FTrendDock = nullptr;
    TTrendPanel* FTrendPanel = nullptr;
    TListenerHandle FOnLogFailed;
    QString FLastMessage;
    // The program's handler of escaped errors, which ours passes them on to
    // after noting them for the snapshot.
    rezidiz::TExceptionHandler FPreviousHandler;
};

}  // namespace zelvo
