// zelvo-modbus-viewer: the viewer's program entry.

#include "app/application_identity.h"
#include "app/viewer_command_line.h"
#include "device/zelvo_modbus.h"
#include "modbus/exception_handler.h"
#include "sim/demo_device.h"
#include "ui/error_box.h"
#include "ui/handled_call.h"
#include "ui/main_window.h"
#include "ui/poll_timer.h"
#include "ui/qt_delivery.h"
#include "ui/stop_signal_hook.h"
#include "ui/viewer_actions.h"
#include "ui/viewer_theme.h"

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr int ReadWaitMilliseconds = 10000;
// Polls a --screenshot waits for, so that the picture shows a running link.
constexpr int ScreenshotPolls = 3;

void PrintError(const QString& Message)
{
    std::fprintf(stderr, "zelvo-modbus-viewer: %s\n", qPrintable(Message));
}

// --screenshot: saves the window once a few polls have been painted (or at
// once when nothing is polled), then ends the program.
class TScreenshot {
public:
    TScreenshot(zelvo::TfrmMain& Window, QString FileName) : FWindow(Window), FFileName(std::move(FileName)) {}

    void AfterPolls(int Count)
    {
        // Each poll's refresh repaints the grid; save on the next round of
        // the event loop, after the last one's paint. Polls that never come
        // are given up after a while and the window saved as it is.
        QObject::connect(&FWindow, &zelvo::TfrmMain::Polled, &FWindow, [this, Count] {
            if (++FPolls == Count)
                SaveSoon();
        });
        QTimer::singleShot(ReadWaitMilliseconds, &FWindow, [this] {
            PrintError(QStringLiteral("the device was not polled in time; saving the window as it is"));
            Save(1);
        });
    }

    void SaveSoon()
    {
        QTimer::singleShot(0, &FWindow, [this] { Save(0); });
    }

private:
    void Save(int Result)
    {
        if (FSaved)
            return;
        FSaved = true;
        if (!FWindow.grab().save(FFileName, "PNG")) {
            PrintError(QStringLiteral("could not save %1").arg(FFileName));
            Result = 1;
        }
        QApplication::exit(Result);
    }

    zelvo::TfrmMain& FWindow;
    QString FFileName;
    bool FSaved = false;
    int FPolls = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    zelvo::SetViewerIdentity();
    zelvo::TViewerCommandLine CommandLine;
    if (const std::optional<int> Done = CommandLine.HandleBeforeWindowSystem(argc, argv))
        return *Done;
    QApplication App(argc, argv);
    zelvo::SetViewerWindowIcon();
    if (const std::optional<int> Done = CommandLine.HandleAfterWindowSystem(App.arguments()))
        return *Done;
    const std::optional<int> PollMs = CommandLine.PollMs();
    const bool Screenshot = CommandLine.IsSet(CommandLine.Screenshot);

    const zelvo::TQtDelivery Delivery;
    // An unattended screenshot run reports errors on stderr, not in boxes.
    std::optional<zelvo::TErrorBox> ErrorBox;
    if (Screenshot)
        rezidiz::SetExceptionHandler([](std::exception_ptr E) {
            PrintError(QString::fromStdString(rezidiz::ExceptionMessage(E)));
        });
    else
        ErrorBox.emplace();

    // The look is chosen from the settings file when the window reads it.
    zelvo::TViewerTheme Theme(App);
    Theme.OnFailed = [Screenshot](const QString& Message) {
        if (Screenshot)
            PrintError(Message);
        else
            QMessageBox::warning(nullptr, QApplication::applicationDisplayName(), Message);
    };

    std::unique_ptr<zelvo::TDemoDevice> Demo;
    std::unique_ptr<zelvo::TfrmMain> Window;
    const bool Created = zelvo::CallHandled([&] {
        zelvo::TMainWindowOptions Options;
        Options.SettingsFile = CommandLine.Value(CommandLine.Settings).toStdString();
        Options.Theme = &Theme;
        Window = std::make_unique<zelvo::TfrmMain>(Options);
    });
    if (!Created)
        return 1;
    // From here on a signal closes the window, also while a box of the
    // launch (a port that would not open) waits for the user.
    const zelvo::TStopSignalHook StopHook(*Window);

    if (CommandLine.IsSet(CommandLine.Port))
        Window->SelectComPort(CommandLine.Value(CommandLine.Port).toStdString());
    if (CommandLine.IsSet(CommandLine.Demo)) {
        Demo = std::make_unique<zelvo::TDemoDevice>();
        zelvo::CallHandled([&] {
            Window->SelectComPort(Demo->Start(*Window->ZelvoModbus1));
            Window->SetStatusText(QString::fromStdString(Demo->Description()));
        });
    }

    Window->show();
    // --demo and --poll start the link and polling at once, as does a
    // settings file that says polling was on (not for a screenshot, which
    // shows only what its options ask for).
    const bool Poll = Demo || PollMs;
    if (Poll || !Screenshot)
        Window->StartPollingAtLaunch(Poll, PollMs);

    std::unique_ptr<TScreenshot> Picture;
    if (Screenshot) {
        Picture = std::make_unique<TScreenshot>(*Window, CommandLine.Value(CommandLine.Screenshot));
        if (Window->Polling->Active())
            Picture->AfterPolls(ScreenshotPolls);
        else
            Picture->SaveSoon();
    }

    // A signal that came during the launch has closed the window already.
    const int Result = StopHook.ExitCode(StopHook.Signal() ? 0 : App.exec());
    // The link closes with the window, before the demo device's line goes.
    Window.reset();
    Demo.reset();
    return Result;
}
