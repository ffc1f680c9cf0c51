/*
 * Ties the readings recorder and the session snapshot to the main window. It adds the snapshot and
 * log actions to the window's menus and, in Qt Charts builds, docks a hidden trend panel. Outcomes
 * are reported through the status callback and non-modal warning boxes. It also puts itself in
 * front of the program's exception handler, so every escaped error is noted in the snapshot, and
 * it restores the previous handler when destroyed. The recorder's LogFailed event reaches
 * LogFailed, which unchecks the log action.
 */
#include "ui/recording_ui.h"

#include "common/csv_log_writer.h"
#include "recording/reading_log_format.h"
#ifdef ZELVO_WITH_CHARTS
#include "ui/trend_panel.h"
#endif
#include "ui/viewer_actions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>

#include <cstdio>
#include <stdexcept>

namespace zelvo {

TRecordingUi::TRecordingUi(QMainWindow& Window, TViewerActions& Actions, TPollService& Service,
                           std::function<void(const QString&)> ShowStatus)
    : QObject(&Window), FWindow(Window), FShowStatus(std::move(ShowStatus)), FRecorder(Service),
      FSnapshot(Service, QCoreApplication::applicationName().toStdString(),
                QCoreApplication::applicationVersion().toStdString())
{
    // The dialog's chosen filter is dropped; only the path is passed on, and it is empty on
    // cancel.
    AskSaveFile = [this](const TSaveFileQuestion& Question) { return zelvo::AskSaveFile(&FWindow, Question).Path; };
    FOnLogFailed = FRecorder.LogFailed.Add([this](const std::string& Message) { LogFailed(Message); });
    // The new handler notes the error first. It then passes it to the handler it replaced, or
    // prints it to stderr when there was none.
    FPreviousHandler = rezidiz::SetExceptionHandler([this](std::exception_ptr E) {
        FSnapshot.NoteError(rezidiz::ExceptionMessage(E));
        if (FPreviousHandler)
            FPreviousHandler(E);
        else
            std::fprintf(stderr, "%s\n", rezidiz::ExceptionMessage(E).c_str());
    });

    SaveSnapshotAction = new QAction(tr("Save service &snapshot..."), this);
    SaveSnapshotAction->setStatusTip(tr("Saves time, link and settings, reading, registers, counters, freshness, "
                                        "recent traffic and the last texts in one JSON file"));
    connect(SaveSnapshotAction, &QAction::triggered, this, [this] {
        const QString Path = AskSaveFile(
            {tr("Save service snapshot"), {tr("JSON files (*.json)"), tr("All files (*)")}, "zelvo-snapshot"});
        if (!Path.isEmpty())
            SaveSnapshot(Path);
    });
    CopyAsTextAction = new QAction(tr("Copy as text"), this);
    CopyAsTextAction->setStatusTip(tr("Puts the service snapshot as readable text on the clipboard"));
    connect(CopyAsTextAction, &QAction::triggered, this, &TRecordingUi::CopySnapshotText);
    Actions.FileMenu->addAction(SaveSnapshotAction);
    Actions.FileMenu->addAction(CopyAsTextAction);

    LogToFileAction = new QAction(tr("&Log to file..."), this);
    LogToFileAction->setCheckable(true);
    LogToFileAction->setStatusTip(tr("Appends a line per read to a CSV file; uncheck to stop"));
    // triggered carries the new check state. Unchecking stops the log, and checking asks for a
    // file. The action reverts to unchecked when the user cancels or StartLog fails.
    connect(LogToFileAction, &QAction::triggered, this, [this](bool Checked) {
        if (!Checked) {
            StopLog();
            return;
        }
        // An existing log is continued, not replaced: no overwrite question;
        // one a day by the name offered.
        const QString Path = AskSaveFile(
            {tr("Log to file"), {tr("CSV files (*.csv)"), tr("All files (*)")}, "zelvo-readings", false, false});
        if (Path.isEmpty() || !StartLog(Path))
            LogToFileAction->setChecked(false);
    });
    Actions.DeviceMenu->addSeparator();
    Actions.DeviceMenu->addAction(LogToFileAction);

#ifdef ZELVO_WITH_CHARTS
    // The dock starts hidden. Its toggleViewAction keeps the View menu's check mark in step with
    // the dock's visibility.
    FTrendDock = new QDockWidget(tr("Trend"), &FWindow);
    FTrendPanel = new TTrendPanel(FRecorder.Trend(), FTrendDock);
    FTrendDock->setObjectName(QStringLiteral("TrendDock"));
    FTrendDock->setWidget(FTrendPanel);
    FWindow.addDockWidget(Qt::BottomDockWidgetArea, FTrendDock);
    FTrendDock->hide();
    TrendAction = FTrendDock->toggleViewAction();
    TrendAction->setText(tr("&Trend"));
    TrendAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    Actions.ViewMenu->addAction(TrendAction);
#endif
}

TRecordingUi::~TRecordingUi()
{
    // Hands the error handler back to the one this object replaced, so that errors stop reaching
    // this object's snapshot once it is gone.
    rezidiz::SetExceptionHandler(std::move(FPreviousHandler));
    // The panel shows the recorder's store: it goes first.
    delete FTrendDock;
}

bool TRecordingUi::StartLog(const QString& Path)
{
    try {
        // The writer gets the current header and the earlier ones. Anything it or the recorder
        // throws, such as a file that cannot be opened, is shown in a box, and the call returns
        // false.
        FRecorder.StartLog(std::make_unique<TCsvLogWriter>(Path.toStdString(), ReadingLogHeader(),
                                                            EarlierReadingLogHeaders()));
    } catch (const std::exception& E) {
        ShowMessage(QString::fromStdString(E.what()));
        return false;
    }
    // Set here as well so that a StartLog called from code, not only from the menu, shows the
    // checked state.
    LogToFileAction->setChecked(true);
    // Continued tells whether the file already held a log that this run appends to, and picks the
    // status text.
    FShowStatus(FRecorder.Log()->Continued() ? tr("Logging to %1 (continued)").arg(Path) : tr("Logging to %1").arg(Path));
    return true;
}

void TRecordingUi::StopLog()
{
    // The status text appears only when a log was running. The recorder is stopped and the action
    // unchecked in every case, so repeated calls are harmless.
    if (FRecorder.Log() && FRecorder.Logging())
        FShowStatus(tr("Logging stopped"));
    FRecorder.StopLog();
    LogToFileAction->setChecked(false);
}

void TRecordingUi::LogFailed(const std::string& Message)
{
    // Once per log; polling goes on.
    LogToFileAction->setChecked(false);
    FShowStatus(QString::fromStdString(Message));
    ShowMessage(QString::fromStdString(Message));
}

bool TRecordingUi::SaveSnapshot(const QString& Path)
{
    try {
        // On a failed write the reason goes to a box and the call returns false; the status line
        // reports only successes.
        SaveServiceSnapshot(FSnapshot.Snapshot(), Path.toStdString());
    } catch (const std::exception& E) {
        ShowMessage(QString::fromStdString(E.what()));
        return false;
    }
    FShowStatus(tr("Service snapshot saved to %1").arg(Path));
    return true;
}

void TRecordingUi::CopySnapshotText()
{
    QApplication::clipboard()->setText(QString::fromStdString(ServiceSnapshotText(FSnapshot.Snapshot())));
    FShowStatus(tr("Service snapshot copied as text"));
}

void TRecordingUi::NoteError(const QString& Text)
{
    FSnapshot.NoteError(Text.toStdString());
}

void TRecordingUi::ShowMessage(const QString& Text)
{
    // Stored before the box appears, so LastMessage holds the latest text even while the box is
    // open.
    FLastMessage = Text;
    // Not modal: the window, polling included, goes on while it shows.
    auto* Box = new QMessageBox(QMessageBox::Warning, QApplication::applicationDisplayName(), Text, QMessageBox::Ok,
                                &FWindow);
    // The box is allocated on the heap and not modal, so WA_DeleteOnClose frees it when the user
    // closes it.
    Box->setAttribute(Qt::WA_DeleteOnClose);
    Box->setModal(false);
    Box->show();
}

}  // namespace zelvo
