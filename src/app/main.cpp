// zelvo-modbus-viewer: the viewer's program entry.

#include "device/zelvo_modbus.h"
#include "modbus/exception_handler.h"
#include "ui/carbon_theme.h"
#include "device/demo_device.h"
#include "ui/error_box.h"
#include "ui/handled_call.h"
#include "ui/main_window.h"
#include "ui/qt_delivery.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr int ReadWaitMilliseconds = 10000;

void PrintError(const QString& Message)
{
    std::fprintf(stderr, "zelvo-modbus-viewer: %s\n", qPrintable(Message));
}

// --screenshot: saves the window once the first read has been painted (or at
// once when nothing is read), then ends the program.
class TScreenshot {
public:
    TScreenshot(zelvo::TfrmMain& Window, QString FileName) : FWindow(Window), FFileName(std::move(FileName)) {}

    void AfterRead()
    {
        // The read's refresh repaints the grid; save on the next round of
        // the event loop, after that paint. A read that never comes is
        // given up after a while and the window saved as it is.
        QObject::connect(&FWindow, &zelvo::TfrmMain::Refreshed, &FWindow, [this] { SaveSoon(); });
        QTimer::singleShot(ReadWaitMilliseconds, &FWindow, [this] {
            PrintError(QStringLiteral("no reply from the device; saving the window as it is"));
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
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication App(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zelvo-modbus-viewer"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zelvo-Modbus-Viewer"));

    QCommandLineParser Parser;
    Parser.setApplicationDescription(QStringLiteral("Viewer for Zelvo gas monitors on a serial Modbus line."));
    Parser.addHelpOption();
    const QCommandLineOption PortOption(QStringLiteral("port"),
                                        QStringLiteral("Adds the serial port PATH to the list and selects it."),
                                        QStringLiteral("PATH"));
    const QCommandLineOption DemoOption(
        QStringLiteral("demo"), QStringLiteral("Starts a simulated gas monitor on a new pseudo-terminal and selects it."));
    const QCommandLineOption SettingsOption(QStringLiteral("settings"),
                                            QStringLiteral("Uses FILE as the settings file."), QStringLiteral("FILE"));
    const QCommandLineOption ScreenshotOption(
        QStringLiteral("screenshot"),
        QStringLiteral("Saves the window as a PNG picture to FILE once it has been painted (with --demo: after the "
                       "first read), then exits."),
        QStringLiteral("FILE"));
    Parser.addOptions({PortOption, DemoOption, SettingsOption, ScreenshotOption});
    if (!Parser.parse(App.arguments())) {
        PrintError(Parser.errorText());
        return 2;
    }
    if (Parser.isSet(QStringLiteral("help")))
        Parser.showHelp(0);
    if (!Parser.positionalArguments().isEmpty()) {
        PrintError(QStringLiteral("unexpected argument: %1").arg(Parser.positionalArguments().first()));
        return 2;
    }
    const bool Screenshot = Parser.isSet(ScreenshotOption);

    const zelvo::TQtDelivery Delivery;
    // An unattended screenshot run reports errors on stderr, not in boxes.
    std::optional<zelvo::TErrorBox> ErrorBox;
    if (Screenshot)
        rezidiz::SetExceptionHandler([](std::exception_ptr E) {
            PrintError(QString::fromStdString(rezidiz::ExceptionMessage(E)));
        });
    else
        ErrorBox.emplace();

    if (!zelvo::ApplyCarbonTheme(App)) {
        const QString Message =
            QStringLiteral("The visual style \"%1\" could not be applied; the default look is used.")
                .arg(QString::fromLatin1(zelvo::CarbonThemeName));
        if (Screenshot)
            PrintError(Message);
        else
            QMessageBox::warning(nullptr, QApplication::applicationDisplayName(), Message);
    }

    std::unique_ptr<zelvo::TDemoDevice> Demo;
    std::unique_ptr<zelvo::TfrmMain> Window;
    const bool Created = zelvo::CallHandled([&] {
        zelvo::TMainWindowOptions Options;
        Options.SettingsFile = Parser.value(SettingsOption).toStdString();
        Window = std::make_unique<zelvo::TfrmMain>(Options);
    });
    if (!Created)
        return 1;

    if (Parser.isSet(PortOption))
        Window->SelectComPort(Parser.value(PortOption).toStdString());
    if (Parser.isSet(DemoOption)) {
        Demo = std::make_unique<zelvo::TDemoDevice>();
        zelvo::CallHandled([&] {
            Window->SelectComPort(Demo->Start(*Window->ZelvoModbus1));
            Window->SetStatusText(QString::fromStdString(Demo->Description()));
        });
    }

    Window->show();

    std::unique_ptr<TScreenshot> Picture;
    if (Screenshot) {
        Picture = std::make_unique<TScreenshot>(*Window, Parser.value(ScreenshotOption));
        if (Demo) {
            // Show data: start the link and read once, as a user would.
            const bool Read = zelvo::CallHandled([&] {
                Window->ZelvoModbus1->StartEx();
                Window->ZelvoModbus1->OneShot();
            });
            if (Read)
                Picture->AfterRead();
            else
                Picture->SaveSoon();
        } else {
            Picture->SaveSoon();
        }
    }

    const int Result = App.exec();
    // The link closes with the window, before the demo device's line goes.
    Window.reset();
    Demo.reset();
    return Result;
}
