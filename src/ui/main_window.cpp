#include "ui/main_window.h"

#include "device/ini_file.h"
#include "device/zelvo_modbus.h"
#include "device/zelvo_session.h"
#include "ui/grid_colors.h"
#include "ui/handled_call.h"
#include "ui/modbus_view.h"
#include "ui/modbus_view_cells.h"
#include "ui/recording_ui.h"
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
#include <utility>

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

    TZelvoSessionOptions SessionOptions;
    SessionOptions.ComPortProbe = [this] { return ProbeComPorts(); };
    Session = std::make_unique<TZelvoSession>(std::move(SessionOptions));
    ZelvoModbus1 = &Session->Device();
    ZelvoModbus1->SetName("ZelvoModbus1");
    FOnRefresh = Session->Refresh.Add([this] { ZelvoModbus1Refresh(ZelvoModbus1); });
    FOnStatusText = Session->StatusText.Add(
        [this](const std::string& Text) { ZelvoModbus1ModbusMSGEvent(ZelvoModbus1, 0, Text); });

    PngImageList1 = std::make_unique<TStateImageList>();
    ModbusView1->SetImages(PngImageList1.get());
    ModbusView1->SetZelvoModbus(ZelvoModbus1);
    Recording = new TRecordingUi(*this, *Session, [this](const QString& Text) { SetStatusText(Text); });

    FormCreate();
}

TfrmMain::~TfrmMain()
{
    // The grid goes after the device component and hears of its removal.
    FOnRefresh.Reset();
    FOnStatusText.Reset();
    delete std::exchange(Recording, nullptr);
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
    if (std::find(FSelectedPorts.begin(), FSelectedPorts.end(), Path) == FSelectedPorts.end())
        FSelectedPorts.push_back(Path);
    std::vector<std::string>& List = ZelvoModbus1->oComList;
    auto It = std::find(List.begin(), List.end(), Path);
    if (It == List.end())
        It = List.insert(List.end(), Path);
    ZelvoModbus1->oComIndex = int32_t(It - List.begin());
    ModbusView1->InvalidateRow(row::Port);
}

std::vector<std::string> TfrmMain::ProbeComPorts() const
{
    std::vector<std::string> Ports = FOptions.ComPortProbe ? FOptions.ComPortProbe() : ProbeMachineComPorts();
    for (const std::string& Path : FSelectedPorts)
        if (std::find(Ports.begin(), Ports.end(), Path) == Ports.end() && !ProbeComPortPaths({Path}).empty())
            Ports.push_back(Path);
    return Ports;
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
