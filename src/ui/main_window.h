#pragma once
// TfrmMain: the viewer's one window. It holds the status bar with the device
// component's status texts, the device data grid filling the rest, the device
// component and the four state pictures the grid paints. It restores its size
// and position and the link settings from the settings file when it is
// created and writes them back, then closes the link, when it is closed.

#include "device/com_port_probe.h"
#include "device/listener_list.h"

#include <QMainWindow>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QStatusBar;

namespace zelvo {

class TModbusView;
class TRecordingUi;
class TStateImageList;
class TZelvoModbus;
class TZelvoSession;

struct TMainWindowOptions {
    // The settings file; empty for IniFileName's rule.
    std::string SettingsFile;
    // The program's executable, which decides the settings folder; empty for
    // this program's own.
    std::string ExecutablePath;
    // The primary screen's size in pixels; empty for the real one.
    std::function<QSize()> ScreenSize;
    // How the device component finds serial ports; empty for the machine's.
    TComPortProbe ComPortProbe;
};

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(TMainWindowOptions Options = {}, QWidget* Parent = nullptr);
    ~TfrmMain() override;

    // Parts, in creation order.
    QStatusBar* StatusBar = nullptr;
    TModbusView* ModbusView1 = nullptr;
    // The live session owns the device component; ZelvoModbus1 is its device.
    std::unique_ptr<TZelvoSession> Session;
    TZelvoModbus* ZelvoModbus1 = nullptr;
    std::unique_ptr<TStateImageList> PngImageList1;
    // Trend, readings log and service snapshot, with their menu entries.
    TRecordingUi* Recording = nullptr;

    // "ZelvoModbusViewer.dat" beside the executable, or in the user's
    // configuration folder when the program is installed.
    std::string IniFileName() const;
    // Window placement, then the device component's link settings.
    void ReadIni();
    // Raises the settings file's error (which names the file) when it cannot
    // be written.
    void WriteIni();

    // The status bar's one text.
    QString StatusText() const;
    void SetStatusText(const QString& Text);

    // Adds Path to the device component's port list, unless it is there, and
    // selects it. Later refreshes of the list keep it while it can be opened
    // (or while our own link holds it), even where the probe does not look.
    void SelectComPort(const std::string& Path);

signals:
    // The device component asked for a repaint; the grid has been invalidated.
    void Refreshed();

protected:
    void FormCreate();
    // Writes the settings (a failure is reported and closing goes on), then
    // closes the link.
    void FormClose();
    void ZelvoModbus1ModbusMSGEvent(TZelvoModbus* Sender, int32_t MSG, const std::string& MSGStr);
    void ZelvoModbus1Refresh(TZelvoModbus* Sender);

    void closeEvent(QCloseEvent* Event) override;

private:
    QSize ScreenSize() const;

    std::vector<std::string> ProbeComPorts() const;

    TMainWindowOptions FOptions;
    std::vector<std::string> FSelectedPorts;  // by SelectComPort
    QLabel* FStatusText = nullptr;
    TListenerHandle FOnRefresh;
    TListenerHandle FOnStatusText;
};

}  // namespace zelvo
