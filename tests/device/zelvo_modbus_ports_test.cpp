// The device component's port list, selection and settings, with the ports
// it finds under the test's control.

#include "common/ini_file.h"
#include "device/zelvo_modbus.h"

#include "modbus/errors.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"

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
        EXPECT_STREQ(E.what(), "Could not open serial port\nNo serial port is selected");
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
        const char* Expected;
    };
    const TCase Cases[] = {
        {"[Modbus]\nComPort=/dev/ttyUSB1\n", 0, "/dev/ttyUSB1"},
        {"[modbus]\ncomport=/DEV/TTYUSB0\n", 0, "/dev/ttyUSB0"},  // the list is searched without case
        {"[Modbus]\nComPort=ttyUSB1\n", 0, "/dev/ttyUSB1"},       // a bare name is a device under /dev
        {"[Modbus]\nComPort=\n", 2, "/dev/ttyUSB1"},              // nothing saved: the selection stays
        {"[Main]\nWidth=1\n", 2, "/dev/ttyUSB1"},                 // no key: the selection stays
        {"", 1, "/dev/ttyUSB0"},
    };
    for (const TCase& Case : Cases) {
        TZelvoModbus& Zelvo = MakeDevice({"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"});
        WriteTextFile(Dir.File("s.dat"), Case.File);
        Zelvo.oComIndex = Case.Selected;
        Zelvo.ReadIni(TIniFile(Dir.File("s.dat")));
        EXPECT_EQ(Zelvo.SelectedComPort(), Case.Expected) << Case.File;
        EXPECT_EQ(Zelvo.oComList.size(), 3u) << Case.File;
    }
}

// An adapter that is not plugged in at start stays the user's choice: listed
// as absent, selected, and written back as it was, never as another port.
TEST_F(ZelvoModbusPorts, ASavedPortThatIsAbsentStaysSelected)
{
    TZelvoModbus& Zelvo = MakeDevice({"/dev/ttyS0", "/dev/zelvo-test-ttyUSB1"});
    const std::string Saved = "[Modbus]\nComPort=/dev/zelvo-test-ttyUSB0\nAdresse=3\nProtokoll=0\n";
    WriteTextFile(Dir.File("s.dat"), Saved);
    Zelvo.ReadIni(TIniFile(Dir.File("s.dat")));
    EXPECT_EQ(Zelvo.SelectedComPort(), "/dev/zelvo-test-ttyUSB0");
    EXPECT_EQ(Zelvo.ComPortCaption(Zelvo.oComIndex), "zelvo-test-ttyUSB0 (not present)");
    EXPECT_EQ(Zelvo.ComPortCaption(0), "ttyS0");  // found by the probe: present

    Zelvo.RefreshComPorts();
    EXPECT_EQ(Zelvo.SelectedComPort(), "/dev/zelvo-test-ttyUSB0");
    TIniFile Ini(Dir.File("s.dat"));
    Zelvo.WriteIni(Ini);
    EXPECT_EQ(ReadTextFile(Dir.File("s.dat")), Saved);

    // It comes: now it is an ordinary port of the list, still selected.
    Found.push_back("/dev/zelvo-test-ttyUSB0");
    Zelvo.RefreshComPorts();
    EXPECT_EQ(Zelvo.oComList.size(), 3u);
    EXPECT_EQ(Zelvo.ComPortCaption(Zelvo.oComIndex), "zelvo-test-ttyUSB0");

    // A refresh that finds the selected port gone keeps it too.
    Found = {"/dev/ttyS0"};
    Zelvo.RefreshComPorts();
    EXPECT_EQ(Zelvo.oComList, (TPorts{"/dev/ttyS0", "/dev/zelvo-test-ttyUSB0"}));
    EXPECT_EQ(Zelvo.ComPortCaption(1), "zelvo-test-ttyUSB0 (not present)");
    EXPECT_EQ(Zelvo.oComIndex, 1);
}

// The settings keep the adapter's identity beside its path; the next start
// finds it under its new name.
TEST_F(ZelvoModbusPorts, TheSettingsKeepTheAdaptersIdentity)
{
    TSerialPortInfo Adapter("/dev/ttyUSB0");
    Adapter.Driver = "ftdi_sio";
    Adapter.Vid = "0403";
    Adapter.Pid = "6001";
    Adapter.Serial = "A10K3XYZ";
    Adapter.UsbPath = "1-1.2";
    TSerialPortInfos Ports{TSerialPortInfo("/dev/ttyS0"), Adapter};
    TZelvoModbus Zelvo(nullptr, [&] { return Ports; });
    Zelvo.oComIndex = 1;
    TIniFile Ini(Dir.File("s.dat"));
    Zelvo.WriteIni(Ini);
    EXPECT_EQ(ReadTextFile(Dir.File("s.dat")),
              "[Modbus]\nComPort=/dev/ttyUSB0\nComPortSerial=A10K3XYZ\nComPortUsb=0403:6001@1-1.2\n"
              "Adresse=0\nProtokoll=0\n");

    // Next start: the adapter is ttyUSB1 now.
    Ports[1].Path = "/dev/ttyUSB1";
    TZelvoModbus Next(nullptr, [&] { return Ports; });
    Next.ReadIni(Ini);
    EXPECT_EQ(Next.SelectedComPort(), "/dev/ttyUSB1");
    EXPECT_EQ(Next.oComList.size(), 2u);

    // Choosing a port without an identity clears the one kept.
    Next.oComIndex = 0;
    Next.WriteIni(Ini);
    EXPECT_EQ(ReadTextFile(Dir.File("s.dat")),
              "[Modbus]\nComPort=/dev/ttyS0\nComPortSerial=\nComPortUsb=\nAdresse=0\nProtokoll=0\n");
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

    // Nothing selected: the first port found is.
    Zelvo.oComIndex = -1;
    Found = {};
    Zelvo.RefreshComPorts();
    EXPECT_TRUE(Zelvo.oComList.empty());
    EXPECT_EQ(Zelvo.oComIndex, -1);
    Found = {"/dev/ttyS0"};
    Zelvo.RefreshComPorts();
    EXPECT_EQ(Zelvo.oComIndex, 0);
    EXPECT_EQ(Refreshes, 0);  // a refresh of the list is no refresh of the device
}

TEST_F(ZelvoModbusPorts, RefreshKeepsThePortOurOpenLinkHoldsAndThePortsTheUserNamed)
{
    testsupport::TPtyPair First;
    testsupport::TPtyPair Second;
    // Pseudo-terminals are no ports a probe lists.
    TZelvoModbus& Zelvo = MakeDevice({"/dev/ttyS0"});
    Zelvo.SelectComPort(Second.SlavePath());
    ASSERT_EQ(Zelvo.oComList, (TPorts{"/dev/ttyS0", Second.SlavePath()}));
    Zelvo.StartEx();
    ASSERT_TRUE(Zelvo.oZelvoModbusConnection->Active());

    Zelvo.RefreshComPorts();
    EXPECT_EQ(Zelvo.oComList, (TPorts{"/dev/ttyS0", Second.SlavePath()}));
    EXPECT_EQ(Zelvo.SelectedComPort(), Second.SlavePath());

    // Named ports stay while they exist, also when another one is selected.
    Zelvo.SelectComPort(First.SlavePath());
    Zelvo.RefreshComPorts();
    EXPECT_EQ(Zelvo.oComList, (TPorts{"/dev/ttyS0", Second.SlavePath(), First.SlavePath()}));
    EXPECT_EQ(Zelvo.SelectedComPort(), First.SlavePath());
    Zelvo.Close();

    const std::string Gone = Second.SlavePath();
    Second.CloseMaster();
    Second.CloseSlave();
    Zelvo.RefreshComPorts();
    EXPECT_EQ(Zelvo.oComList, (TPorts{"/dev/ttyS0", First.SlavePath()})) << Gone;
}

TEST_F(ZelvoModbusPorts, StartWithoutASerialProtocolOnlyRefreshes)
{
    TZelvoModbus& Zelvo = MakeDevice({"/dev/ttyS0"});
    rezidiz::TModbusConnection& Line = *Zelvo.oZelvoModbusConnection;
    const std::string Port = Line.Port();
    for (TModbusProtokoll Protocol : {mbpKabelCheck, TModbusProtokoll(9)}) {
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
