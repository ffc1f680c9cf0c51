// The viewer on a TCP line: Modbus TCP/IP chosen in the grid with a host
// typed into the Port row, live values from the simulated gas monitor served
// over TCP, the connection dropped and restored; the host, the last hosts
// and the framing kept in the settings file.

#include "common/ini_file.h"
#include "sim/simulated_gas_monitor.h"
#include "ui/modbus_view_cells.h"
#include "ui/viewer_actions.h"
#include "window_fixture.h"

#include <QAction>
#include <QLocale>
#include <QSpinBox>

#include <cstdlib>

namespace zelvo::uitest {
namespace {

using ViewerTcp = WindowTest;

TEST_F(ViewerTcp, ChooseTcpEnterAHostStartSeeLiveValuesLoseAndRegainTheConnection)
{
    auto Monitor = std::make_unique<TSimulatedGasMonitor>();
    const rezidiz::TTcpEndpoint At = Monitor->StartOnTcp(rezidiz::TcpLink({"127.0.0.1", 0}, rezidiz::tfRTU));
    TfrmMain Window(Options);
    Window.show();
    TZelvoModbus& Device = *Window.ZelvoModbus1;
    Device.iModbusProtokoll = mbpTCP;
    Device.oTcpLink.Framing = rezidiz::tfRTU;
    Device.iModbusAdress = TSimulatedGasMonitor::DefaultAddress;
    Device.RememberTcpHost(At.Text());
    Window.ModbusView1->EditStored(row::Port);
    EXPECT_EQ(CellText(&Device, Window.ModbusView1->Reading(), row::Port, 1, QLocale::c()),
              QString::fromStdString(At.Text()));
    Window.Actions->PollInterval->setValue(200);

    Window.Actions->PollContinuously->trigger();
    ASSERT_TRUE(WaitFor([&] { return Device.oModbusType == mdtV6 && Device.iSensorReadCounter > 0; }));
    EXPECT_EQ(Device.oZelvoModbusConnection->Port(), At.Text());
    EXPECT_TRUE(Errors.Messages.empty());

    Monitor.reset();
    ASSERT_TRUE(WaitFor([&] { return Window.StatusText().contains("Could not connect to " + QString::fromStdString(At.Text())); }))
        << Window.StatusText().toStdString();
    EXPECT_TRUE(Errors.Messages.empty()) << "no error boxes while the line is retried";

    const int32_t Before = Device.iSensorReadCounter;
    Monitor = std::make_unique<TSimulatedGasMonitor>();
    Monitor->StartOnTcp(rezidiz::TcpLink({"127.0.0.1", At.Port}, rezidiz::tfRTU));
    EXPECT_TRUE(WaitFor([&] { return Device.iSensorReadCounter != Before && Device.oZelvoModbusConnection->Active(); }));
    if (const char* Picture = std::getenv("ZELVO_TCP_PICTURE"))
        Window.grab().save(QString::fromLocal8Bit(Picture));
    Window.close();

    TIniFile Ini(Options.SettingsFile);
    EXPECT_EQ(Ini.ReadString("Modbus", "TcpHost", ""), At.Text());
    EXPECT_EQ(Ini.ReadString("Modbus", "TcpHosts", ""), At.Text());
    EXPECT_EQ(Ini.ReadString("Modbus", "TcpFraming", ""), "rtu");
    EXPECT_EQ(Ini.ReadInteger("Modbus", "Protokoll", -1), int(mbpTCP));
}

}  // namespace
}  // namespace zelvo::uitest
