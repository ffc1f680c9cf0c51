#include "ui/main_window.h"

#include "device/ini_file.h"
#include "device/port_reconnector.h"
#include "device/port_watcher.h"
#include "device/zelvo_modbus.h"
#include "device/zelvo_session.h"
#include "ui/grid_colors.h"
#include "ui/handled_call.h"
#include "ui/modbus_view.h"
#include "ui/modbus_view_cells.h"
#include "ui/port_hotplug.h"
#include "ui/unplug_watch.h"
#include "ui/settings_location.h"
#include "ui/state_image_list.h"
#include "ui/window_placement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>

#include <algorithm>

namespace zelvo {
namespace {

constexpr const char* MainSection = "Main";
constexpr int32_t DefaultWidth = 1600;
constexpr int32_t DefaultHeight = 1000;

}  // namespace

TfrmMain::TfrmMain(TMainWindowOptions Options, QWidget* Parent) : QMainWindow(Parent), FOptions(std::move(Options))
{
    setWindowTitle(QStringLiteral("Zelvo-Modbus-Viewer"));

    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(true);
    FStatusText = new QLabel(StatusBar);
    FStatusText->setTextFormat(Qt::PlainText);
    StatusBar->addWidget(FStatusText, 1);
    setStatusBar(StatusBar);

    ModbusView1 = new TModbusView(this);
    ModbusView1->setObjectName(QStringLiteral("ModbusView1"));
    ApplyGridColors(*ModbusView1);
    setCentralWidget(ModbusView1);

    if (!FOptions.PortWatcher)
        FOptions.PortWatcher = std::make_shared<TPortWatcher>(MakeUdevPortSource());
    TZelvoSessionOptions SessionOptions;
    SessionOptions.ComPortProbe = FOptions.ComPortProbe;
    if (!SessionOptions.ComPortProbe)
        SessionOptions.ComPortProbe = [Watcher = FOptions.PortWatcher] { return Watcher->Ports(); };
    FPortHotplug = new TPortHotplug(*FOptions.PortWatcher, this);
    connect(FPortHotplug, &TPortHotplug::Changed, this, [this] { PortsChanged(); });

    Session = std::make_unique<TZelvoSession>(std::move(SessionOptions));
    ZelvoModbus1 = &Session->Device();
    // One calm state while the adapter is away, instead of errors.
    FUnplugWatch = new TUnplugWatch(*Session, *FOptions.PortWatcher, this);
    connect(FUnplugWatch, &TUnplugWatch::WaitingChanged, this, [this](bool Waiting) {
        if (Waiting)
            SetStatusText(QString::fromUtf8(AdapterUnpluggedText));
        ModbusView1->Invalidate();
    });
    ZelvoModbus1->SetName("ZelvoModbus1");
    FOnRefresh = Session->Refresh.Add([this] { ZelvoModbus1Refresh(ZelvoModbus1); });
    FOnStatusText = Session->StatusText.Add(
        [this](const std::string& Text) { ZelvoModbus1ModbusMSGEvent(ZelvoModbus1, 0, Text); });

    PngImageList1 = std::make_unique<TStateImageList>();
    ModbusView1->SetImages(PngImageList1.get());
    ModbusView1->SetZelvoModbus(ZelvoModbus1);

    FormCreate();
}

TfrmMain::~TfrmMain()
{
    // The grid goes after the device component and hears of its removal.
    FOnRefresh.Reset();
    FOnStatusText.Reset();
    // It listens to the session: it goes first.
    delete FUnplugWatch;
    FUnplugWatch = nullptr;
    ZelvoModbus1 = nullptr;
    Session.reset();
}

std::string TfrmMain::IniFileName() const
{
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
    const QRect Placed = PlaceWindow(Stored, ScreenSize());
    move(Placed.topLeft());
    resize(Placed.size());
    Session->ReadIni(Ini);
}

void TfrmMain::WriteIni()
{
    TIniFile Ini(IniFileName());
    Ini.WriteInteger(MainSection, "Width", width());
    Ini.WriteInteger(MainSection, "Height", height());
    Ini.WriteInteger(MainSection, "Left", x());
    Ini.WriteInteger(MainSection, "Top", y());
    Session->WriteIni(Ini);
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
    ZelvoModbus1->SelectComPort(Path);
    ModbusView1->InvalidateRow(row::Port);
}

void TfrmMain::PortsChanged()
{
    CallHandled([this] { ZelvoModbus1->RefreshComPorts(); });
    ModbusView1->InvalidateRow(row::Port);
    FUnplugWatch->Check();
}

void TfrmMain::FormCreate()
{
    ReadIni();
}

void TfrmMain::FormClose()
{
    CallHandled([this] { WriteIni(); });
    CallHandled([this] { ZelvoModbus1->Close(); });
}

void TfrmMain::ZelvoModbus1ModbusMSGEvent(TZelvoModbus*, int32_t, const std::string& MSGStr)
{
    // While the adapter is away its state stands, not the link's closing texts.
    if (FUnplugWatch && FUnplugWatch->Waiting())
        return;
    SetStatusText(QString::fromStdString(MSGStr));
}

void TfrmMain::ZelvoModbus1Refresh(TZelvoModbus*)
{
    ModbusView1->Invalidate();
    emit Refreshed();
}

void TfrmMain::closeEvent(QCloseEvent* Event)
{
    FormClose();
    Event->accept();
}

QSize TfrmMain::ScreenSize() const
{
    if (FOptions.ScreenSize)
        return FOptions.ScreenSize();
    if (const QScreen* Screen = QGuiApplication::primaryScreen())
        return Screen->geometry().size();
    return QSize(DefaultWidth, DefaultHeight);
}

}  // namespace zelvo
