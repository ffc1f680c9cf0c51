// Line settings per protocol and the live settings in the settings file, and
// a start that takes its line from there.

#include "common/ini_file.h"
#include "device/zelvo_modbus.h"
#include "session/live_settings.h"
#include "sim/simulated_gas_monitor.h"
#include "support/temp_dir.h"

#include "modbus/event_loop.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using namespace std::chrono_literals;

TEST(LineSettings, RoundTripPerProtocolThroughTheSettingsFile)
{
    TTempDir Dir;
    const std::string File = Dir.File("settings.dat");
    // Both settings move many fields away from their protocol defaults, so a field that is not
    // written or read back shows up as a mismatch.
    TZelvoLineSettings Rtu = TZelvoLineSettings::Defaults(mbpRTU);
    Rtu.BaudRate = rezidiz::br19200;
    Rtu.Parity = rezidiz::psEven;
    Rtu.ReceiveTimeout = 250;
    Rtu.MaxRetries = 3;
    Rtu.SilentInterval = 6;
    Rtu.EchoQueryBeforeReply = true;
    TZelvoLineSettings Ascii = TZelvoLineSettings::Defaults(mbpAscii);
    Ascii.BaudRate = rezidiz::brCustom;
    Ascii.CustomBaudRate = 12345;
    Ascii.Parity = rezidiz::psOdd;
    Ascii.StopBits = rezidiz::sb2;
    Ascii.FlowControl = rezidiz::fcRtsToggle;
    Ascii.RTSHoldDelay = 7;
    Ascii.SendTimeout = 0;
    {
        TZelvoModbus Device(nullptr, TComPortProbe());
        // Slot 0 holds the RTU settings and slot 1 the ASCII settings, as the checks below show.
        Device.oLineSettings = {Rtu, Ascii};
        TIniFile Ini(File);
        Device.WriteIni(Ini);
    }
    TZelvoModbus Again(nullptr, TComPortProbe());
    Again.ReadIni(TIniFile(File));
    EXPECT_EQ(Again.oLineSettings[0], Rtu);
    EXPECT_EQ(Again.oLineSettings[1], Ascii);
    EXPECT_EQ(Again.LineSettings(mbpAscii), Ascii);
    // Each protocol is stored in its own section named after it.
    EXPECT_NE(ReadTextFile(File).find("[Modbus ASCII]"), std::string::npos);
}

TEST(LineSettings, NothingStoredMeansTheProtocolDefaultsAndBadValuesKeepThem)
{
    TTempDir Dir;
    const std::string File = Dir.File("settings.dat");
    // Only BaudRate=4800 is valid here; every other value is out of range or unknown and leaves
    // the ASCII default in place.
    WriteTextFile(File,
                  "[Modbus ASCII]\nBaudRate=4800\nDataBits=9\nParity=Mark\nStopBits=3\nFlowControl=Pigeon\n"
                  "MaxRetries=0\nReceiveTimeout=-5\n");
    TZelvoModbus Device(nullptr, TComPortProbe());
    Device.ReadIni(TIniFile(File));
    // No RTU section means the RTU slot stays empty and LineSettings falls back to the RTU
    // defaults.
    EXPECT_FALSE(Device.oLineSettings[0].has_value());
    EXPECT_EQ(Device.LineSettings(mbpRTU), TZelvoLineSettings::Defaults(mbpRTU));
    TZelvoLineSettings Expected = TZelvoLineSettings::Defaults(mbpAscii);
    Expected.BaudRate = rezidiz::br4800;
    EXPECT_EQ(Device.oLineSettings[1], Expected);

    const TZelvoLineSettings Rtu = TZelvoLineSettings::Defaults(mbpRTU);
    EXPECT_EQ(Rtu.BaudRate, rezidiz::br9600);
    EXPECT_EQ(Rtu.DataBits, rezidiz::db8);
    EXPECT_EQ(Rtu.Parity, rezidiz::psNone);
    // The ASCII defaults differ from the RTU ones: 7 data bits and even parity.
    EXPECT_EQ(Expected.DataBits, rezidiz::db7);
    EXPECT_EQ(Expected.Parity, rezidiz::psEven);
}

TEST(LineSettings, AStartAt19200EvenParityTakenFromTheSettingsFileReadsTheDevice)
{
    TSimulatedGasMonitor Monitor;
    Monitor.Connection().SetBaudRate(rezidiz::br19200);
    Monitor.Connection().SetParity(rezidiz::psEven);
    const std::string Path = Monitor.StartOnPseudoTerminal();

    TTempDir Dir;
    const std::string File = Dir.File("settings.dat");
    // The simulator listens at 19200 baud with even parity, so the device can only be read if
    // Start takes the line from this RTU section.
    WriteTextFile(File, "[Modbus RTU]\nBaudRate=19200\nDataBits=8\nParity=Even\nStopBits=1\nReceiveTimeout=400\n");
    TZelvoModbus Device(nullptr, TComPortProbe());
    Device.ReadIni(TIniFile(File));
    Device.Start(mbpRTU, Path, TSimulatedGasMonitor::DefaultAddress);
    const rezidiz::TModbusConnection& Line = *Device.oZelvoModbusConnection;
    EXPECT_EQ(Line.BaudRate(), rezidiz::br19200);
    EXPECT_EQ(Line.DataBits(), rezidiz::db8);
    EXPECT_EQ(Line.Parity(), rezidiz::psEven);
    EXPECT_EQ(Line.StopBits(), rezidiz::sb1);
    EXPECT_EQ(Line.ReceiveTimeout(), 400u);

    bool Decoded = false;
    // The type becomes mdtV6 only after a read image has been decoded, so this proves an answer
    // arrived over the configured line.
    Device.OnRefresh = [&](TZelvoModbus* Sender) { Decoded = Sender->oModbusType == mdtV6; };
    Device.OneShot();
    EXPECT_TRUE(rezidiz::RunUntil([&] { return Decoded; }, 3s));

    // What the settings dialog leaves on the connection is kept for its protocol.
    Device.Close();
    Device.oZelvoModbusConnection->SetBaudRate(rezidiz::br38400);
    // Copies the connection's current settings into the slot of the protocol that was started; the
    // ASCII slot stays empty.
    Device.KeepLineSettings();
    EXPECT_EQ(Device.LineSettings(mbpRTU).BaudRate, rezidiz::br38400);
    EXPECT_FALSE(Device.oLineSettings[1].has_value());
}

TEST(LiveSettings, RoundTripAndOutOfRangeValues)
{
    TTempDir Dir;
    const std::string File = Dir.File("settings.dat");
    TZelvoLiveSettings Read;
    Read.ReadIni(TIniFile(File));
    // Without a file the defaults hold: a poll every 1000 ms and a stale limit of 10 s.
    EXPECT_EQ(Read, TZelvoLiveSettings{}) << "defaults without a file";
    EXPECT_EQ(Read.PollInterval, 1000ms);
    EXPECT_EQ(Read.StaleLimit, 10s);

    TZelvoLiveSettings Written{250ms, 30s, true};
    {
        TIniFile Ini(File);
        Written.WriteIni(Ini);
    }
    Read.ReadIni(TIniFile(File));
    EXPECT_EQ(Read, Written);

    // 50 ms and 0 are out of range and give the defaults, not the 250 ms and 30 s read before; the
    // valid Polling=1 is still taken.
    WriteTextFile(File, "[Live]\nPollInterval=50\nStaleLimit=0\nPolling=1\n");
    Read.ReadIni(TIniFile(File));
    EXPECT_EQ(Read.PollInterval, 1000ms);
    EXPECT_EQ(Read.StaleLimit, 10s);
    EXPECT_TRUE(Read.Polling);
}

}  // namespace
}  // namespace zelvo
