// The connection's settings: defaults, which may change while open, their
// checks, and how an open port follows a change.

#include "engine_fixture.h"

#include "modbus/raised.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <limits>

namespace rezidiz::test {
namespace {

const std::string MustNotBeActive = msg::MustNotBeActive;

TEST(ConnectionSettings, Defaults)
{
    TModbusConnection connection;
    EXPECT_FALSE(connection.Active());
    // With no Port set, the connection names /dev/ttyS0.
    EXPECT_EQ(connection.Port(), "/dev/ttyS0");
    EXPECT_EQ(connection.BaudRate(), br19200);
    EXPECT_EQ(connection.CustomBaudRate(), 19200u);
    EXPECT_EQ(connection.DataBits(), db8);
    EXPECT_EQ(connection.Parity(), psEven);
    EXPECT_EQ(connection.StopBits(), sb1);
    EXPECT_EQ(connection.FlowControl(), fcNone);
    EXPECT_EQ(connection.TransmissionMode(), tmRTU);
    EXPECT_EQ(connection.ConnectionMode(), cmClient);
    EXPECT_TRUE(connection.DTREnabled());
    EXPECT_TRUE(connection.RTSEnabled());
    EXPECT_FALSE(connection.EchoQueryBeforeReply());
    EXPECT_FALSE(connection.HookExistingPort());
    EXPECT_EQ(connection.InputBufferSize(), 1024);
    EXPECT_EQ(connection.OutputBufferSize(), 1024);
    EXPECT_EQ(connection.MaxRetries(), 1u);
    EXPECT_EQ(connection.ReceiveTimeout(), 1000u);
    EXPECT_EQ(connection.SendTimeout(), 1000u);
    EXPECT_EQ(connection.RefetchDelay(), 0u);
    EXPECT_EQ(connection.RTSHoldDelay(), 0u);
    EXPECT_EQ(connection.TurnaroundDelay(), 100u);
    EXPECT_EQ(connection.ThreadPriority(), tpNormal);
    EXPECT_EQ(connection.RealSilentInterval(), 50u);
    EXPECT_EQ(connection.ClientCount(), 0);
    EXPECT_EQ(connection.ServerCount(), 0);
    // Unique IDs start at 0 and grow by one per call.
    EXPECT_EQ(connection.GetNextUniqueID(), 0u);
    EXPECT_EQ(connection.GetNextUniqueID(), 1u);
    EXPECT_EQ(connection.GetNextUniqueID(), 2u);
}

// SameValue writes the default again, NewValue writes a different value, and Unchanged tells
// whether the default is still in place; each SameValue must match the defaults checked above.
struct TInactiveOnlyCase {
    const char* Name;
    std::function<void(TModbusConnection&)> SameValue;
    std::function<void(TModbusConnection&)> NewValue;
    std::function<bool(const TModbusConnection&)> Unchanged;
};

// Each of these settings may change only while the connection is closed.
const TInactiveOnlyCase InactiveOnlyCases[] = {
    {"ConnectionMode", [](auto& c) { c.SetConnectionMode(cmClient); }, [](auto& c) { c.SetConnectionMode(cmServer); },
     [](const auto& c) { return c.ConnectionMode() == cmClient; }},
    {"TransmissionMode", [](auto& c) { c.SetTransmissionMode(tmRTU); },
     [](auto& c) { c.SetTransmissionMode(tmASCII); }, [](const auto& c) { return c.TransmissionMode() == tmRTU; }},
    {"DTREnabled", [](auto& c) { c.SetDTREnabled(true); }, [](auto& c) { c.SetDTREnabled(false); },
     [](const auto& c) { return c.DTREnabled(); }},
    {"RTSEnabled", [](auto& c) { c.SetRTSEnabled(true); }, [](auto& c) { c.SetRTSEnabled(false); },
     [](const auto& c) { return c.RTSEnabled(); }},
    {"FlowControl", [](auto& c) { c.SetFlowControl(fcNone); }, [](auto& c) { c.SetFlowControl(fcRtsToggle); },
     [](const auto& c) { return c.FlowControl() == fcNone; }},
    {"HookExistingPort", [](auto& c) { c.SetHookExistingPort(false); }, [](auto& c) { c.SetHookExistingPort(true); },
     [](const auto& c) { return !c.HookExistingPort(); }},
    {"InputBufferSize", [](auto& c) { c.SetInputBufferSize(1024); }, [](auto& c) { c.SetInputBufferSize(4096); },
     [](const auto& c) { return c.InputBufferSize() == 1024; }},
    {"OutputBufferSize", [](auto& c) { c.SetOutputBufferSize(1024); }, [](auto& c) { c.SetOutputBufferSize(64); },
     [](const auto& c) { return c.OutputBufferSize() == 1024; }},
    {"Port", [](auto& c) { c.SetPort("/dev/ttyS0"); }, [](auto& c) { c.SetPort("/dev/ttyS1"); },
     [](const auto& c) { return c.Port() == "/dev/ttyS0"; }},
};

TEST(ConnectionSettings, InactiveOnlySettingsRefuseAChangeWhileOpen)
{
    TScriptedLine line;
    line.Connection.Open();
    for (const TInactiveOnlyCase& c : InactiveOnlyCases) {
        SCOPED_TRACE(c.Name);
        // Writing the current value while open raises nothing, because the setter finds no change.
        EXPECT_EQ(RaisedText([&] { c.SameValue(line.Connection); }), "(nothing raised)") << "the same value is no change";
        // A different value while open raises MustNotBeActive, and the next line confirms the old
        // value stays.
        EXPECT_EQ(RaisedText([&] { c.NewValue(line.Connection); }), MustNotBeActive);
        EXPECT_TRUE(c.Unchanged(line.Connection));
    }
    line.Connection.Close();
    // Once closed, every new value is taken, including Port and HookExistingPort.
    for (const TInactiveOnlyCase& c : InactiveOnlyCases) {
        SCOPED_TRACE(c.Name);
        c.NewValue(line.Connection);
        EXPECT_FALSE(c.Unchanged(line.Connection));
    }
}

// Zero is below the allowed range of 1 to the uint32_t maximum; the refused call leaves the old
// value of 1, and the maximum itself is taken.
TEST(ConnectionSettings, MaxRetriesRefusesZero)
{
    TModbusConnection connection;
    EXPECT_EQ(RaisedText([&] { connection.SetMaxRetries(0); }), "Value must be between 1 and 4294967295");
    EXPECT_EQ(connection.MaxRetries(), 1u);
    connection.SetMaxRetries(std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(connection.MaxRetries(), std::numeric_limits<uint32_t>::max());
}

TEST(ConnectionSettings, CustomBaudRateSelectsCustom)
{
    TModbusConnection connection;
    // 19200 equals the current rate, so BaudRate stays br19200 instead of switching to brCustom.
    connection.SetCustomBaudRate(19200);
    EXPECT_EQ(connection.BaudRate(), br19200) << "the same value changes nothing";
    // A different custom rate switches BaudRate to brCustom and stores 9600.
    connection.SetCustomBaudRate(9600);
    EXPECT_EQ(connection.BaudRate(), brCustom);
    EXPECT_EQ(connection.CustomBaudRate(), 9600u);
    // Zero is refused with the range message, and 9600 stays.
    EXPECT_EQ(RaisedText([&] { connection.SetCustomBaudRate(0); }), "Value must be between 1 and 4294967295");
    EXPECT_EQ(connection.CustomBaudRate(), 9600u);
}

// Each setter below reaches the open port at once, with no reopen in between.
TEST(ConnectionSettings, AnOpenPortFollowsTimingAndLineChanges)
{
    TScriptedLine line;
    line.Connection.SetReceiveTimeout(1000);
    line.Connection.Open();
    EXPECT_EQ(line.Port.Timeouts().ReceiveTimeout, 1000u);
    EXPECT_EQ(line.Port.LineSettings().BaudRate, 19200u);

    line.Connection.SetReceiveTimeout(2000);
    line.Connection.SetSendTimeout(300);
    // Both timeouts changed while open appear in the port's timeouts straight away.
    EXPECT_EQ(line.Port.Timeouts().ReceiveTimeout, 2000u);
    EXPECT_EQ(line.Port.Timeouts().SendTimeout, 300u);

    // 110 baud 8N1: 10 bits, 4 characters, so 364 ms of silence end a frame.
    line.Connection.SetParity(psNone);
    line.Connection.SetBaudRate(br110);
    EXPECT_EQ(line.Port.LineSettings().BaudRate, 110u);
    EXPECT_EQ(line.Port.LineSettings().Parity, psNone);
    EXPECT_EQ(line.Port.Timeouts().ReadInterval, 364u);
    // A minimum of 500 ms, above the computed 364 ms, becomes the read interval.
    line.Connection.SetMinimumSilentInterval(500);
    EXPECT_EQ(line.Port.Timeouts().ReadInterval, 500u);

    // A custom rate set while open goes to the port as the plain number 9600.
    line.Connection.SetCustomBaudRate(9600);
    EXPECT_EQ(line.Port.LineSettings().BaudRate, 9600u);
    line.Connection.SetDataBits(db7);
    line.Connection.SetStopBits(sb2);
    EXPECT_EQ(line.Port.LineSettings().DataBits, db7);
    EXPECT_EQ(line.Port.LineSettings().StopBits, sb2);
}

// A setter keeps its new value even when the open port refuses it: it raises, yet the connection
// stays open.
TEST(ConnectionSettings, ARefusedChangeIsKeptAndTheConnectionStaysOpen)
{
    TScriptedLine line;
    line.Connection.Open();
    line.Port.RefuseTimeouts(std::make_error_code(std::errc::invalid_argument));
    EXPECT_EQ(RaisedText([&] { line.Connection.SetReceiveTimeout(2000); }), msg::TimeoutSetupFailed);
    EXPECT_EQ(line.Connection.ReceiveTimeout(), 2000u);
    EXPECT_TRUE(line.Connection.Active());

    // A default error_code, meaning no error, lifts the timeout refusal, so the stop-bits change
    // below fails only at the line step.
    line.Port.RefuseTimeouts({});
    line.Port.RefuseConfigure(std::make_error_code(std::errc::invalid_argument));
    EXPECT_EQ(RaisedText([&] { line.Connection.SetStopBits(sb2); }), msg::LineSetupFailed);
    EXPECT_EQ(line.Connection.StopBits(), sb2);
    EXPECT_TRUE(line.Connection.Active());
}

// The running worker takes a new priority at once. Raising the nice value
// needs no privileges, so the test goes down the scale.
TEST(ConnectionSettings, ThreadPriorityReachesTheRunningWorker)
{
    TScriptedLine line;
    std::vector<int> nice;
    line.Connection.OnBeforeFrameSendAsync = [&nice](TModbusConnection*) {
        // getpriority with the thread id reads the nice value of the worker thread that runs this
        // hook.
        nice.push_back(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())));
    };
    line.Connection.SetThreadPriority(tpLower);
    line.Connection.Open();
    // Broadcasts a request to address 0 and waits until the port's written data grows, so the hook
    // has run for this frame.
    auto broadcast = [&] {
        const size_t before = line.Port.Written().size();
        line.Connection.EnqueueTransaction(NewRequest(line.Connection, 0, "06 00 00 00 01"), nullptr);
        return PollUntil([&] { return line.Port.Written().size() > before; });
    };
    ASSERT_TRUE(broadcast());
    line.Connection.SetThreadPriority(tpLowest);
    ASSERT_TRUE(broadcast());
    // tpLower gave nice 5 and tpLowest nice 10, the second set after Open and taken by the running
    // worker.
    EXPECT_EQ(nice, (std::vector<int>{5, 10}));
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), 0) << "the main thread keeps its own";
}

TEST(ConnectionSettings, RegistrationListsEachOnce)
{
    TModbusConnection connection;
    TModbusClient a;
    TModbusClient b;
    connection.RegisterClient(&a);
    // Registering a to a second time and registering nullptr add nothing; the order of first
    // registration is kept.
    connection.RegisterClient(&b);
    connection.RegisterClient(&a);
    connection.RegisterClient(nullptr);
    ASSERT_EQ(connection.ClientCount(), 2);
    EXPECT_EQ(connection.Clients(0), &a);
    EXPECT_EQ(connection.Clients(1), &b);
    connection.UnregisterClient(&a);
    // Unregistering a client that is no longer listed, or nullptr, changes nothing.
    connection.UnregisterClient(&a);
    connection.UnregisterClient(nullptr);
    ASSERT_EQ(connection.ClientCount(), 1);
    EXPECT_EQ(connection.Clients(0), &b);
    // An index past the end throws std::out_of_range.
    EXPECT_THROW(connection.Clients(1), std::out_of_range);
}

}  // namespace
}  // namespace rezidiz::test
