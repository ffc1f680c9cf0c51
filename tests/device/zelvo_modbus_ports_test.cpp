// The device component's port list, selection and settings, with the ports
// it finds under the test's control.

#include "device/com_port_probe.h"
#include "device/ini_file.h"
#include "device/zelvo_modbus.h"

#include "modbus/errors.h"
#include "support/pty_pair.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo {
namespace {

using TPorts = std::vector<std::string>;

// A device whose probe finds whatever Found holds at the moment.
class ZelvoModbusPorts : public ::testing::Test {
protected:
    TZelvoModbus& MakeDevice(TPorts Initially)
    {
        Found = std::move(Initially);
        Device = std::make_unique<TZelvoModbus>(nullptr, [this] { return Found; });
        Device->OnRefresh = [this](TZelvoModbus*) { ++Refreshes; };
        Device->OnModbusMSGEvent = [this](TZelvoModbus*, int32_t, const std::string& Text) { Texts.push_back(Text); };
        return *Device;
    }

    TPorts Found;
    std::unique_ptr<TZelvoModbus> Device;
    int Refreshes = 0;
    std::vector<std::string> Texts;
    TTempDir Dir;
};

TEST_F(ZelvoModbusPorts, NoPortFound)
{
    TZelvoModbus& Zelvo = MakeDevice({});
    EXPECT_TRUE(Zelvo.oComList.empty());
    EXPECT_EQ(Zelvo.oComIndex, -1);
    EXPECT_EQ(Zelvo.SelectedComPort(), "");
    EXPECT_EQ(Zelvo.StatusImage(), 3);

    TIniFile Ini(Dir.File("s.dat"));
    Zelvo.WriteIni(Ini);
    EXPECT_EQ(ReadTextFile(Dir.File("s.dat")), "[Modbus]\nComPort=\nAdresse=0\nProtokoll=0\n");
    Zelvo.ReadIni(Ini);
    EXPECT_EQ(Zelvo.oComIndex, -1);

    try {
        Zelvo.StartEx();
        ADD_FAILURE() << "opened without a port";
    } catch (const rezidiz::ERezIdizError& E) {
        EXPECT_STREQ(E.what(), "Could not open serial port");
    }
    EXPECT_FALSE(Zelvo.oZelvoModbusConnection->Active());
    EXPECT_EQ(Refreshes, 0);
    EXPECT_TRUE(Texts.empty());
}

TEST_F(ZelvoModbusPorts, ReadingTheSettingsSelectsTheStoredPort)
{
    struct TCase {
        const char* File;
        int32_t Selected;  // before reading
        int32_t Expected;
    };
    const TCase Cases[] = {
        {"[Modbus]\nComPort=/dev/ttyUSB1\n", 0, 2},
        {"[modbus]\ncomport=/DEV/TTYUSB0\n", 0, 1},  // the list is searched without case
        {"[Modbus]\nComPort=ttyUSB1\n", 0, 2},       // a bare name is a device under /dev
        {"[Modbus]\nComPort=/dev/ttyACM7\n", 2, 0},  // not found: the first port
        {"[Modbus]\nComPort=COM3\n", 2, 0},
        {"[Modbus]\nComPort=\n", 2, 0},
        {"[Main]\nWidth=1\n", 2, 2},  // no key: the selection stays
        {"", 1, 1},
    };
    TZelvoModbus& Zelvo = MakeDevice({"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"});
    for (const TCase& Case : Cases) {
        WriteTextFile(Dir.File("s.dat"), Case.File);
        Zelvo.oComIndex = Case.Selected;
        Zelvo.ReadIni(TIniFile(Dir.File("s.dat")));
        EXPECT_EQ(Zelvo.oComIndex, Case.Expected) << Case.File;
    }
}

TEST_F(ZelvoModbusPorts, SettingsRoundTripAndDamagedValues)
{
    TZelvoModbus& Zelvo = MakeDevice({"/dev/ttyS0", "/dev/ttyUSB0"});
    EXPECT_EQ(Zelvo.oComIndex, 0);
    Zelvo.oComIndex = 1;
    Zelvo.iModbusAdress = 17;
    Zelvo.iModbusProtokoll = mbpAscii;
    TIniFile Ini(Dir.File("s.dat"));
    Zelvo.WriteIni(Ini);
    EXPECT_EQ(ReadTextFile(Dir.File("s.dat")), "[Modbus]\nComPort=/dev/ttyUSB0\nAdresse=17\nProtokoll=1\n");

    TZelvoModbus Other(nullptr, [this] { return Found; });
    Other.ReadIni(Ini);
    EXPECT_EQ(Other.SelectedComPort(), "/dev/ttyUSB0");
    EXPECT_EQ(Other.ModbusAdress(), 17u);
    EXPECT_EQ(Other.iModbusProtokoll, mbpAscii);

    struct TCase {
        const char* File;
        uint32_t Address;
        uint8_t Protocol;
        const char* Name;
    };
    const TCase Cases[] = {
        {"", 3, mbpRTU, "Modbus RTU"},
        {"[Modbus]\nAdresse=abc\nProtokoll=1.0\n", 3, mbpRTU, "Modbus RTU"},
        {"[Modbus]\nAdresse=300\nProtokoll=257\n", 300, mbpAscii, "Modbus ASCII"},  // the low byte
        {"[Modbus]\nAdresse=-1\nProtokoll=7\n", 0xFFFFFFFF, 7, "???"},
        {"[Modbus]\nAdresse=0x10\nProtokoll=3\n", 16, mbpKabelCheck, "Kabeltest"},
    };
    for (const TCase& Case : Cases) {
        WriteTextFile(Dir.File("s.dat"), Case.File);
        Other.ReadIni(Ini);
        EXPECT_EQ(Other.iModbusAdress, Case.Address) << Case.File;
        EXPECT_EQ(Other.iModbusProtokoll, Case.Protocol) << Case.File;
        EXPECT_EQ(Other.ModbusProtokoll(), Case.Name) << Case.File;
    }
}

TEST_F(ZelvoModbusPorts, RefreshRebuildsTheListAndKeepsTheSelectionByName)
{
    TZelvoModbus& Zelvo = MakeDevice({"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"});
    Zelvo.oComIndex = 2;

    Zelvo.RefreshComPorts();
    Zelvo.RefreshComPorts();
    EXPECT_EQ(Zelvo.oComList, (TPorts{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
    EXPECT_EQ(Zelvo.oComIndex, 2);

    // Ports come and go, and a probe that reports one twice lists it once.
    Found = {"/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyUSB1"};
    Zelvo.RefreshComPorts();
    EXPECT_EQ(Zelvo.oComList, (TPorts{"/dev/ttyUSB1", "/dev/ttyACM0"}));
    EXPECT_EQ(Zelvo.SelectedComPort(), "/dev/ttyUSB1");

    // The selected port is gone: the first one is selected.
    Found = {"/dev/ttyS0", "/dev/ttyACM0"};
    Zelvo.RefreshComPorts();
    EXPECT_EQ(Zelvo.oComIndex, 0);

    Found = {};
    Zelvo.RefreshComPorts();
    EXPECT_TRUE(Zelvo.oComList.empty());
    EXPECT_EQ(Zelvo.oComIndex, -1);

    Found = {"/dev/ttyS0"};
    Zelvo.RefreshComPorts();
    EXPECT_EQ(Zelvo.oComIndex, 0);
    EXPECT_EQ(Refreshes, 0);  // a refresh of the list is no refresh of the device
}

TEST_F(ZelvoModbusPorts, RefreshKeepsThePortOurOpenLinkHolds)
{
    testsupport::TPtyPair First;
    testsupport::TPtyPair Second;
    const TPorts Candidates{First.SlavePath(), Second.SlavePath()};
    TZelvoModbus Zelvo(nullptr, [&] { return ProbeComPortPaths(Candidates); });
    ASSERT_EQ(Zelvo.oComList, Candidates);
    Zelvo.oComIndex = 1;
    Zelvo.StartEx();
    ASSERT_TRUE(Zelvo.oZelvoModbusConnection->Active());
    // The probe cannot open it now ...
    ASSERT_EQ(ProbeComPortPaths(Candidates), TPorts{First.SlavePath()});

    // ... but it stays listed and selected.
    Zelvo.RefreshComPorts();
    EXPECT_EQ(Zelvo.oComList.size(), 2u);
    EXPECT_EQ(Zelvo.SelectedComPort(), Second.SlavePath());

    // Also while another port is selected.
    Zelvo.oComIndex = Zelvo.oComList[0] == First.SlavePath() ? 0 : 1;
    Zelvo.RefreshComPorts();
    EXPECT_EQ(Zelvo.SelectedComPort(), First.SlavePath());
    EXPECT_NE(std::find(Zelvo.oComList.begin(), Zelvo.oComList.end(), Second.SlavePath()), Zelvo.oComList.end());

    Zelvo.Close();
    Zelvo.RefreshComPorts();
    EXPECT_EQ(Zelvo.oComList, Candidates);
    EXPECT_EQ(Zelvo.SelectedComPort(), First.SlavePath());
}

TEST_F(ZelvoModbusPorts, StartWithoutASerialProtocolOnlyRefreshes)
{
    TZelvoModbus& Zelvo = MakeDevice({"/dev/ttyS0"});
    rezidiz::TModbusConnection& Line = *Zelvo.oZelvoModbusConnection;
    const std::string Port = Line.Port();
    for (TModbusProtokoll Protocol : {mbpTCP, mbpKabelCheck, TModbusProtokoll(9)}) {
        Refreshes = 0;
        Zelvo.iModbusProtokoll = Protocol;
        Zelvo.iModbusAdress = 44;
        Zelvo.StartEx();
        EXPECT_EQ(Refreshes, 1);
        EXPECT_FALSE(Line.Active());
        EXPECT_EQ(Line.Port(), Port);
        EXPECT_EQ(Line.BaudRate(), rezidiz::br19200);
        EXPECT_EQ(Line.Parity(), rezidiz::psEven);
        EXPECT_EQ(Zelvo.oZelvoModbusClient->ServerAddress(), 1);
    }
    EXPECT_TRUE(Texts.empty());
}

TEST_F(ZelvoModbusPorts, StartTakesTheLowByteOfTheAddress)
{
    testsupport::TPtyPair Pty;
    TZelvoModbus& Zelvo = MakeDevice({Pty.SlavePath()});
    WriteTextFile(Dir.File("s.dat"), "[Modbus]\nAdresse=300\nProtokoll=257\n");
    Zelvo.ReadIni(TIniFile(Dir.File("s.dat")));
    Zelvo.StartEx();
    EXPECT_EQ(Zelvo.oZelvoModbusClient->ServerAddress(), 44);
    EXPECT_EQ(Zelvo.oZelvoModbusConnection->TransmissionMode(), rezidiz::tmASCII);
    ASSERT_FALSE(Texts.empty());
    EXPECT_EQ(Texts.back(), "Modbus Open (" + Pty.SlavePath() + ", Modbus ASCII, address 44)");
}

}  // namespace
}  // namespace zelvo
