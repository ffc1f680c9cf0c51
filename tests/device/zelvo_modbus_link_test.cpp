// The device component on a real line: over a pseudo-terminal to the
// simulated gas monitor (or, where a register must hold a chosen value, to a
// server of the link serving a fixed image).

#include "device/zelvo_modbus.h"
#include "sim/simulated_gas_monitor.h"

#include "modbus/errors.h"
#include "modbus/event_loop.h"
#include "modbus/server.h"
#include "support/pty_pair.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using TLog = std::vector<std::string>;

constexpr const char* Refreshed = "<refresh>";

// Records what the device reports, status texts and refreshes in one log.
class TDeviceLog {
public:
    explicit TDeviceLog(TZelvoModbus& Device)
    {
        Device.OnModbusMSGEvent = [this](TZelvoModbus*, int32_t MSG, const std::string& Text) {
            EXPECT_EQ(MSG, 0);
            Entries.push_back(Text);
        };
        Device.OnRefresh = [this](TZelvoModbus*) { Entries.push_back(Refreshed); };
    }

    // Delivers the link's results until Count more entries have come.
    TLog Next(size_t Count)
    {
        const size_t Want = Seen + Count;
        EXPECT_TRUE(rezidiz::RunUntil([&] { return Entries.size() >= Want; }, 5s)) << "only " << Entries.size();
        TLog Result(Entries.begin() + static_cast<ptrdiff_t>(std::min(Seen, Entries.size())),
                    Entries.begin() + static_cast<ptrdiff_t>(std::min(Want, Entries.size())));
        Seen = Want;
        return Result;
    }
    // Entries that came beyond those taken with Next.
    TLog Rest() const { return TLog(Entries.begin() + static_cast<ptrdiff_t>(std::min(Seen, Entries.size())), Entries.end()); }

    TLog Entries;
    size_t Seen = 0;
};

// The simulated gas monitor on one side of a pseudo-terminal, the device
// component on the other.
class ZelvoModbusLink : public ::testing::TestWithParam<TModbusProtokoll> {
protected:
    ZelvoModbusLink()
    {
        const bool Ascii = GetParam() == mbpAscii;
        rezidiz::TModbusConnection& Line = Monitor.Connection();
        Line.SetTransmissionMode(Ascii ? rezidiz::tmASCII : rezidiz::tmRTU);
        Line.SetBaudRate(rezidiz::br9600);
        Line.SetDataBits(Ascii ? rezidiz::db7 : rezidiz::db8);
        Line.SetParity(Ascii ? rezidiz::psEven : rezidiz::psNone);
        Path = Monitor.StartOnPseudoTerminal();
    }

    // Opens the device's link to the monitor and takes the open's entries.
    void Open()
    {
        Device.Start(GetParam(), Path, TSimulatedGasMonitor::DefaultAddress);
        Device.oZelvoModbusConnection->SetReceiveTimeout(300);
        EXPECT_EQ(Log.Next(3), (TLog{OpenText(), Refreshed, Refreshed}));
    }

    std::string OpenText() const
    {
        return "Modbus Open (" + Path + ", " + (GetParam() == mbpAscii ? "Modbus ASCII" : "Modbus RTU") +
               ", address 3)";
    }

    TSimulatedGasMonitor Monitor;
    std::string Path;
    TZelvoModbus Device{nullptr, TComPortProbe()};
    TDeviceLog Log{Device};
};

TEST_P(ZelvoModbusLink, ReadsTheImageAndDecodesIt)
{
    Open();
    EXPECT_EQ(Device.StatusImage(), 2);
    Device.OneShot();
    const TLog Read = Log.Next(2);
    EXPECT_EQ(Read, (TLog{"Value " + std::to_string(Device.oSensorData[0]) + " has been read from holding register 0",
                          Refreshed}));
    EXPECT_EQ(Device.oModbusType, mdtV6);
    EXPECT_EQ(Device.ModbusTyp(), "Zelvo-Protokoll 1");
    EXPECT_EQ(Device.oSensorData[reg::Generation], GenerationMarkerV6);
    EXPECT_NE(Device.dtLastDataRead, 0.0);
    EXPECT_EQ(Device.iSensorReadCounter, 1);  // the monitor counts reads of its counter

    // Single registers: the value lands in iReadRegisterValue, after a text
    // that says the read is on its way; no refresh.
    Device.RegisterRead(reg::ReadCounter);
    EXPECT_EQ(Log.Next(2), (TLog{"Read transaction is being processed...",
                                 "Value 2 has been read from holding register 8"}));
    EXPECT_EQ(Device.ReadRegisterValue(), 2);
    EXPECT_EQ(Device.iSensorReadCounter, 1);
}

TEST_P(ZelvoModbusLink, FailedReadsShowTheirOutcomeAndChangeNothing)
{
    Open();
    Device.OneShot();
    Log.Next(2);
    const auto Image = Device.oSensorData;
    Device.iReadRegisterValue = 1234;

    // The monitor refuses registers past its image: exception code 2.
    Device.RegisterRead(200);
    EXPECT_EQ(Log.Next(2), (TLog{"Read transaction is being processed...",
                                 "Failed (server returned exception reply): Illegal data address"}));

    Monitor.SetFault({sfSilent});
    Device.OneShot();
    EXPECT_EQ(Log.Next(1), TLog{"Timed out (no reply)"});

    Monitor.SetFault({sfBadCrc});
    Device.RegisterRead(5);
    EXPECT_EQ(Log.Next(2), (TLog{"Read transaction is being processed...", "Timed out (reply frame is corrupted)"}));

    Monitor.SetFault({sfException, 4});
    Device.OneShot();
    EXPECT_EQ(Log.Next(1), TLog{"Failed (server returned exception reply): Server failure"});

    EXPECT_EQ(Device.oSensorData, Image);
    EXPECT_EQ(Device.iReadRegisterValue, 1234);
    EXPECT_TRUE(Log.Rest().empty());
}

TEST_P(ZelvoModbusLink, CloseReportsOnceAndLinkCommandsNeedAnOpenLink)
{
    Open();
    Device.Close();
    EXPECT_EQ(Log.Rest(), (TLog{"Modbus Close...", Refreshed}));
    Log.Seen = Log.Entries.size();
    EXPECT_EQ(Device.StatusImage(), 3);
    Device.Close();
    EXPECT_TRUE(Log.Rest().empty());

    EXPECT_THROW(Device.OneShot(), rezidiz::ERezIdizError);
    try {
        Device.RegisterRead(1);
        ADD_FAILURE() << "read on a closed link";
    } catch (const rezidiz::ERezIdizError& E) {
        EXPECT_STREQ(E.what(), "There is no active connection");
    }
    EXPECT_TRUE(Log.Rest().empty());

    // The link opens again.
    Open();
    Device.OneShot();
    EXPECT_EQ(Log.Next(2)[1], Refreshed);
}

TEST_P(ZelvoModbusLink, DestroyingTheDeviceRaisesNoEvent)
{
    bool Raised = false;
    {
        TZelvoModbus Doomed(nullptr, TComPortProbe());
        Doomed.Start(GetParam(), Path, TSimulatedGasMonitor::DefaultAddress);
        Doomed.OneShot();  // still on its way
        Doomed.OnModbusMSGEvent = [&](TZelvoModbus*, int32_t, const std::string&) { Raised = true; };
        Doomed.OnRefresh = [&](TZelvoModbus*) { Raised = true; };
    }
    rezidiz::RunUntil([] { return false; }, 100ms);
    EXPECT_FALSE(Raised);
    // The port is free again.
    Open();
}

INSTANTIATE_TEST_SUITE_P(Protocols, ZelvoModbusLink, ::testing::Values(mbpRTU, mbpAscii),
                         [](const auto& Info) { return std::string(Info.param == mbpRTU ? "RTU" : "ASCII"); });

// Start sets the line in a fixed order, then the address, then opens. On an
// open link the port and the framing refuse to change; what was set before
// the refusal is in force, nothing after it.
TEST(ZelvoModbusStart, SetsTheLineInOrderAndStopsAtARefusal)
{
    testsupport::TPtyPair Open;
    testsupport::TPtyPair Other;
    TZelvoModbus Device(nullptr, TComPortProbe());
    TDeviceLog Log(Device);
    rezidiz::TModbusConnection& Line = *Device.oZelvoModbusConnection;

    Device.Start(mbpRTU, Open.SlavePath(), 7);
    ASSERT_TRUE(Line.Active());
    EXPECT_EQ(Line.BaudRate(), rezidiz::br9600);
    EXPECT_EQ(Line.DataBits(), rezidiz::db8);
    EXPECT_EQ(Line.Parity(), rezidiz::psNone);
    EXPECT_EQ(Line.StopBits(), rezidiz::sb1);
    EXPECT_EQ(Line.TransmissionMode(), rezidiz::tmRTU);
    Log.Seen = Log.Entries.size();

    // Another port: rate, data bits and parity change, the rest does not.
    Line.SetBaudRate(rezidiz::br19200);
    Line.SetStopBits(rezidiz::sb2);
    EXPECT_THROW(Device.Start(mbpAscii, Other.SlavePath(), 9), rezidiz::ERezIdizError);
    EXPECT_EQ(Line.BaudRate(), rezidiz::br9600);
    EXPECT_EQ(Line.DataBits(), rezidiz::db7);
    EXPECT_EQ(Line.Parity(), rezidiz::psEven);
    EXPECT_EQ(Line.Port(), Open.SlavePath());
    EXPECT_EQ(Line.StopBits(), rezidiz::sb2);
    EXPECT_EQ(Line.TransmissionMode(), rezidiz::tmRTU);
    EXPECT_EQ(Device.oZelvoModbusClient->ServerAddress(), 7);

    // The same port in the other framing: the stop bits change too.
    try {
        Device.Start(mbpAscii, Open.SlavePath(), 9);
        ADD_FAILURE() << "framing changed on an open link";
    } catch (const rezidiz::ERezIdizError& E) {
        EXPECT_STREQ(E.what(), "Connection must NOT be active for the requested action to be performed");
    }
    EXPECT_EQ(Line.StopBits(), rezidiz::sb1);
    EXPECT_EQ(Line.TransmissionMode(), rezidiz::tmRTU);
    EXPECT_EQ(Device.oZelvoModbusClient->ServerAddress(), 7);

    // Nothing was reported for the refused starts; the same start again only refreshes.
    EXPECT_TRUE(Log.Rest().empty());
    Device.Start(mbpRTU, Open.SlavePath(), 7);
    EXPECT_EQ(Log.Rest(), TLog{Refreshed});
}

// A server of the link serving a fixed image at address 3 on a pseudo-terminal.
class TFixedImageDevice {
public:
    TFixedImageDevice()
    {
        Server.SetAddress(3);
        Server.OnAcceptCommand = [](rezidiz::TModbusServer*, uint8_t Command, bool& Accept) { Accept = Command == 3; };
        Server.OnCanReadHoldingRegister = [](rezidiz::TModbusServer*, uint16_t Reg, bool& Allow) {
            Allow = Reg < SensorRegisterCount;
        };
        Server.OnGetHoldingRegisterValue = [this](rezidiz::TModbusServer*, uint16_t Reg, uint16_t& Value) {
            Value = Registers[Reg];
        };
        Server.SetConnection(&Line);
        Line.SetConnectionMode(rezidiz::cmServer);
        Line.SetHookExistingPort(true);
        Line.OnGetHookedPortHandle = [this](rezidiz::TModbusConnection*, int& Handle) { Handle = Pty.Master(); };
        Line.Open();
    }
    ~TFixedImageDevice() { Line.Close(); }

    testsupport::TPtyPair Pty;
    rezidiz::TModbusConnection Line;
    rezidiz::TModbusServer Server;
    std::array<uint16_t, SensorRegisterCount> Registers{};
};

// The register row shows what was read, also for the generation register,
// which tells the generation besides.
TEST(ZelvoModbusGeneration, ASingleReadOfTheGenerationRegisterShowsItsValueAndSetsTheGeneration)
{
    TFixedImageDevice Peer;
    Peer.Registers[reg::Generation] = GenerationMarkerV518;
    Peer.Registers[reg::ReadCounter] = 77;
    TZelvoModbus Device(nullptr, TComPortProbe());
    TDeviceLog Log(Device);
    Device.Start(mbpRTU, Peer.Pty.SlavePath(), 3);
    Log.Seen = Log.Entries.size();
    Device.iReadRegisterValue = 55;

    Device.RegisterRead(reg::Generation);
    EXPECT_EQ(Log.Next(2), (TLog{"Read transaction is being processed...",
                                 "Value 1298 has been read from holding register 90"}));
    EXPECT_EQ(Device.oModbusType, mdtV518);
    EXPECT_EQ(Device.ModbusTyp(), "Zelvo-Protokoll 5.18");
    EXPECT_EQ(Device.iReadRegisterValue, GenerationMarkerV518);

    // A whole image of that generation: only the generation is taken, and the
    // grid is refreshed all the same.
    Device.OneShot();
    EXPECT_EQ(Log.Next(2), (TLog{"Value 0 has been read from holding register 0", Refreshed}));
    EXPECT_EQ(Device.oSensorData[reg::ReadCounter], 77);
    EXPECT_EQ(Device.iSensorReadCounter, 0);
}

}  // namespace
}  // namespace zelvo
