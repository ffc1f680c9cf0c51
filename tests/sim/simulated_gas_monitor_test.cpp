// The simulated gas monitor on its own pseudo-terminal, read and written by
// the link's client in RTU and ASCII, with every fault it can put into its
// replies.

#include "sim/simulated_gas_monitor.h"

#include "device/register_map.h"
#include "modbus/client.h"
#include "modbus/connection.h"
#include "modbus/errors.h"
#include "modbus/event_loop.h"
#include "modbus/unique_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using namespace rezidiz;

// What one client request ended with. Run resets it before each request, and the handlers set in
// SetUp fill it in.
struct TOutcome {
    TServerReply Reply = srNone;
    uint8_t ExceptionCode = 0;
    uint32_t Retries = 0;
    TRegValues Registers;
    TBitValues Bits;
};

// Runs every test once per transmission mode; the monitor's line and the client's line are both
// set to the same mode.
class SimulatedGasMonitorTest : public ::testing::TestWithParam<TTransmissionMode> {
protected:
    // The monitor's mode is set before it starts on its terminal, and the client opens the path
    // that start returns.
    void SetUp() override
    {
        Monitor.Connection().SetTransmissionMode(GetParam());
        const std::string Path = Monitor.StartOnPseudoTerminal();
        ClientLine.SetTransmissionMode(GetParam());
        ClientLine.SetPort(Path);
        // Bounds how long a silent or wrong-address reply holds a request before it ends with
        // srNone.
        ClientLine.SetReceiveTimeout(300);
        ClientLine.Open();
        Client.SetConnection(&ClientLine);
        Client.SetServerAddress(TSimulatedGasMonitor::DefaultAddress);
        // Only this handler sets Done, so Run waits for the whole transaction and not just its
        // data.
        Client.OnTransactionProcessed = [this](TModbusClient*, const TTransactionInfo& Info, uint8_t, bool) {
            Last.Reply = Info.Reply;
            Last.ExceptionCode = Info.ExceptionCode;
            Last.Retries = Info.Retries;
            Done = true;
        };
        // One handler serves both holding and input register reads, since the monitor answers both
        // from the same image.
        const auto Registers = [this](TModbusClient*, const TTransactionInfo&, uint16_t, uint16_t,
                                      const TRegValues& Values) { Last.Registers = Values; };
        Client.OnHoldingRegistersRead = Registers;
        Client.OnInputRegistersRead = Registers;
        Client.OnCoilsRead = [this](TModbusClient*, const TTransactionInfo&, uint16_t, uint16_t,
                                    const TBitValues& Values) { Last.Bits = Values; };
    }

    // Runs one request of the client to its end.
    TOutcome Run(const std::function<void()>& Request)
    {
        // Without this reset, a request whose data handler never runs would still show the
        // previous request's registers or bits.
        Last = {};
        Done = false;
        Request();
        // If the request does not finish within 5 s, the test fails, but Last is still returned,
        // so the checks that follow report what arrived.
        EXPECT_TRUE(RunUntil([this] { return Done; }, 5s));
        return Last;
    }

    TOutcome ReadHolding(uint16_t Start, uint16_t Count)
    {
        return Run([&] { Client.ReadHoldingRegisters(Start, Count); });
    }

    TSimulatedGasMonitor Monitor;
    TModbusConnection ClientLine;
    TModbusClient Client;
    TOutcome Last;
    bool Done = false;
};

TEST_P(SimulatedGasMonitorTest, ServesItsRegisterImage)
{
    // The read counter is 1 here. The next two reads that include it expect 2 and 3, so the
    // gas-code and generation reads between them must leave it unchanged.
    const TOutcome first = ReadHolding(0, SensorRegisterCount);
    ASSERT_EQ(first.Reply, srNormalReply);
    ASSERT_EQ(first.Registers.size(), static_cast<size_t>(SensorRegisterCount));
    EXPECT_EQ(first.Registers[reg::Generation], GenerationMarkerV6);
    EXPECT_NE(first.Registers[reg::DosDate], 0);
    EXPECT_EQ(first.Registers[reg::ReadCounter], 1);

    // The input registers are the same image, and count reads the same way.
    const TOutcome input = Run([&] { Client.ReadInputRegisters(reg::ReadCounter, 1); });
    ASSERT_EQ(input.Reply, srNormalReply);
    EXPECT_EQ(input.Registers, TRegValues{2});
    const TOutcome gases = Run([&] { Client.ReadInputRegisters(reg::GasCodes, 4); });
    EXPECT_EQ(gases.Registers, TRegValues(first.Registers.begin() + reg::GasCodes,
                                          first.Registers.begin() + reg::GasCodes + 4));

    EXPECT_EQ(ReadHolding(reg::Generation, 1).Registers, TRegValues{GenerationMarkerV6});
    EXPECT_EQ(ReadHolding(reg::ReadCounter, 1).Registers, TRegValues{3});

    const TOutcome relays = Run([&] { Client.ReadCoils(0, 9); });
    ASSERT_EQ(relays.Reply, srNormalReply);
    EXPECT_TRUE(relays.Bits[0]);
}

TEST_P(SimulatedGasMonitorTest, OnlyTheScratchAreaTakesWrites)
{
    // Register 100 onwards is the writable scratch area. Reading register 110 gives exception 2
    // (illegal data address), so the area ends before 110.
    EXPECT_EQ(Run([&] { Client.WriteMultipleRegisters(100, {0x1234, 0x5678}); }).Reply, srNormalReply);
    EXPECT_EQ(ReadHolding(100, 2).Registers, (TRegValues{0x1234, 0x5678}));
    EXPECT_EQ(Run([&] { Client.WriteSingleCoil(101, true); }).Reply, srNormalReply);
    EXPECT_EQ(Run([&] { Client.ReadCoils(100, 3); }).Bits, (TBitValues{false, true, false}));

    // Image registers such as the relays refuse writes with exception 2. Discrete inputs are not
    // served at all and give exception 1 (illegal function).
    const TOutcome image = Run([&] { Client.WriteSingleRegister(reg::Relays, 0); });
    EXPECT_EQ(image.Reply, srExceptionReply);
    EXPECT_EQ(image.ExceptionCode, 2);
    EXPECT_EQ(ReadHolding(110, 1).ExceptionCode, 2);
    EXPECT_EQ(Run([&] { Client.ReadDiscreteInputs(0, 1); }).ExceptionCode, 1);
}

struct TFaultCase {
    const char* Fault;
    // Set on the client line for each case, so only the echo case expects the echo and later cases
    // go back to plain replies.
    bool ClientEcho;  // the client expects the line's echo
    TServerReply Reply;
    uint8_t ExceptionCode;
};

TEST_P(SimulatedGasMonitorTest, EachFaultGivesTheClientItsOutcome)
{
    // Retries is expected to be 1 even for the normal reply, so it counts the attempt made, and
    // none of these faults leads to a second one.
    const TFaultCase cases[] = {
        {"none", false, srNormalReply, 0},
        {"silent", false, srNone, 0},
        {"bad-crc", false, srInvalidFrame, 0},
        // A reply from another address is read past until the line is quiet.
        {"wrong-address", false, srNone, 0},
        {"exception:6", false, srExceptionReply, 6},
        {"echo", true, srNormalReply, 0},
        {"truncate", false, srInvalidFrame, 0},
    };
    for (const TFaultCase& c : cases) {
        SCOPED_TRACE(c.Fault);
        // Each case replaces the previous fault. The names are valid forms, so the parsed result
        // is dereferenced directly.
        Monitor.SetFault(*ParseSimulatedFault(c.Fault));
        ClientLine.SetEchoQueryBeforeReply(c.ClientEcho);
        const TOutcome outcome = ReadHolding(0, 10);
        EXPECT_EQ(outcome.Reply, c.Reply);
        EXPECT_EQ(outcome.ExceptionCode, c.ExceptionCode);
        EXPECT_EQ(outcome.Retries, 1u);
        if (c.Reply == srNormalReply) {
            EXPECT_EQ(outcome.Registers.size(), 10u);
        }
    }
}

TEST_P(SimulatedGasMonitorTest, AFaultCanHitEveryNthReplyOnly)
{
    // With Every = 3, only replies 3 and 6 of the six carry the exception, which gives "nnxnnx".
    TSimulatedFault fault = *ParseSimulatedFault("exception:4");
    fault.Every = 3;
    Monitor.SetFault(fault);
    std::string outcomes;
    for (int i = 0; i < 6; ++i)
        outcomes += ReadHolding(0, 1).Reply == srNormalReply ? 'n' : 'x';
    EXPECT_EQ(outcomes, "nnxnnx");
}

// The generator names the instances by mode, so each test appears once for RTU and once for ASCII.
INSTANTIATE_TEST_SUITE_P(Modes, SimulatedGasMonitorTest, ::testing::Values(tmRTU, tmASCII),
                         [](const auto& Info) { return Info.param == tmRTU ? "RTU" : "ASCII"; });

TEST(SimulatedFault, ParsesTheCommandLineForms)
{
    EXPECT_EQ(ParseSimulatedFault("bad-crc")->Kind, sfBadCrc);
    // Codes may be written in hex (0x0B gives 11) and are printed back in decimal.
    EXPECT_EQ(ParseSimulatedFault("exception:0x0B")->ExceptionCode, 11);
    EXPECT_EQ(SimulatedFaultName(*ParseSimulatedFault("exception:255")), "exception:255");
    // The rejected forms are empty, an unknown name, a missing code, the codes 0 and 256 (outside
    // 1 to 255), trailing characters after the number, and the wrong letter case.
    for (const char* bad : {"", "crc", "exception:", "exception:0", "exception:256", "exception:4x", "Echo"})
        EXPECT_FALSE(ParseSimulatedFault(bad).has_value()) << bad;
}

TEST(SimulatedGasMonitor, RepliesThatNobodyReadsDoNotPileUp)
{
    TSimulatedGasMonitor monitor;
    monitor.Connection().SetMinimumSilentInterval(5);
    const std::string path = monitor.StartOnPseudoTerminal();
    // A client that asks and never reads; 25 replies of 205 bytes would
    // overfill the terminal's 4 KiB queue.
    rezidiz::TUniqueFd client(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    ASSERT_TRUE(client.Valid());
    // Written raw from a second thread on a non-blocking descriptor; the client side never reads
    // until the end.
    const uint8_t request[] = {0x03, 0x03, 0x00, 0x00, 0x00, 0x64, 0x45, 0xC3};
    std::thread asker([&] {
        for (int i = 0; i < 25; ++i) {
            EXPECT_EQ(::write(client.Get(), request, sizeof request), static_cast<ssize_t>(sizeof request));
            std::this_thread::sleep_for(25ms);
        }
    });
    // Also stops if the monitor goes inactive, and the later check of Active tells that outcome
    // apart from 25 answered requests.
    const bool answered = RunUntil([&] { return monitor.Server().ReplyCount() >= 25 || !monitor.Active(); }, 10s);
    asker.join();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(monitor.Active());
    // A short pause lets the last reply reach the terminal before it is read.
    RunUntil([] { return false; }, 50ms);
    uint8_t queued[8192];
    // Exactly one reply's worth of bytes is waiting. The earlier unread replies must have been
    // dropped, not queued behind it.
    EXPECT_EQ(::read(client.Get(), queued, sizeof queued), 205);
}

TEST(SimulatedGasMonitor, AMissingPortIsReported)
{
    TSimulatedGasMonitor monitor;
    // A path that does not exist makes Start throw, and the monitor stays inactive.
    EXPECT_THROW(monitor.Start("/dev/no-such-port"), ERezIdizError);
    EXPECT_FALSE(monitor.Active());
}

}  // namespace
}  // namespace zelvo
