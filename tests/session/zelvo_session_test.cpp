// The live session against the simulated gas monitor over a pseudo-terminal:
// fan-out of the events; and its poll service of one address, as the viewer
// uses it: polling, freshness and the link counters.

#include "device/zelvo_modbus.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"
#include "sim/simulated_gas_monitor.h"

#include "modbus/event_loop.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using TSteady = std::chrono::steady_clock;

// The session with the simulated monitor on the other end of the line.
class SessionOnLine : public ::testing::Test {
protected:
    SessionOnLine() { Path = Monitor.StartOnPseudoTerminal(); }

    void Open(uint32_t ReceiveTimeout = 200)
    {
        Session.Device().Start(mbpRTU, Path, TSimulatedGasMonitor::DefaultAddress);
        Session.Connection().SetReceiveTimeout(ReceiveTimeout);
    }

    // Runs the event loop, ticking the service as a program would, until
    // Done or For has passed; true when Done.
    bool Poll(std::chrono::milliseconds For, const std::function<bool()>& Done = [] { return false; })
    {
        const auto End = TSteady::now() + For;
        while (TSteady::now() < End) {
            Service.Tick(TSteady::now());
            if (Done())
                return true;
            rezidiz::RunUntil(Done, 5ms);
        }
        return Done();
    }

    // Reads the image once through the device component and waits for it.
    rezidiz::TServerReply ReadOnce()
    {
        bool Finished = false;
        rezidiz::TServerReply Reply = rezidiz::srNone;
        TListenerHandle Handle = Session.TransactionProcessed.Add([&](const rezidiz::TTransactionInfo& Info, uint8_t, bool) {
            Reply = Info.Reply;
            Finished = true;
        });
        Session.Device().OneShot();
        EXPECT_TRUE(rezidiz::RunUntil([&] { return Finished; }, 5s));
        return Reply;
    }

    TSimulatedGasMonitor Monitor;
    std::string Path;
    TZelvoSession Session{{TComPortProbe(), {}}};
    TPollService Service{Session, {TSimulatedGasMonitor::DefaultAddress}};
};

TEST_F(SessionOnLine, FansEveryEventOutAndKeepsTheDeviceHandlersWorking)
{
    std::vector<std::string> Texts;
    int TextsB = 0, Opened = 0, Closed = 0, Frames = 0, Processed = 0, Images = 0;
    std::vector<TListenerHandle> Handles;
    Handles.push_back(Session.StatusText.Add([&](const std::string& Text) { Texts.push_back(Text); }));
    // A second listener of the same event hears every text too.
    Handles.push_back(Session.StatusText.Add([&](const std::string&) { ++TextsB; }));
    Handles.push_back(Session.AfterOpen.Add([&] { ++Opened; }));
    Handles.push_back(Session.AfterClose.Add([&] { ++Closed; }));
    Handles.push_back(Session.Traffic().Appended.Add([&](const TTrafficRecord&) { ++Frames; }));
    Handles.push_back(Session.TransactionProcessed.Add([&](const rezidiz::TTransactionInfo&, uint8_t Command, bool Custom) {
        EXPECT_EQ(Command, 3);
        EXPECT_FALSE(Custom);
        ++Processed;
    }));
    Handles.push_back(Session.HoldingRegistersRead.Add(
        [&](const rezidiz::TTransactionInfo&, uint16_t Start, uint16_t Count, const rezidiz::TRegValues& Values) {
            EXPECT_EQ(Start, 0);
            EXPECT_EQ(Count, SensorRegisterCount);
            EXPECT_EQ(Values.size(), size_t(SensorRegisterCount));
            ++Images;
        }));

    Open();
    ASSERT_EQ(ReadOnce(), rezidiz::srNormalReply);
    // The device component decoded the image itself (its own handler ran).
    EXPECT_EQ(Session.Device().oModbusType, mdtV6);
    EXPECT_EQ(Session.Device().iSensorReadCounter, 1);
    Session.Device().Close();

    ASSERT_GE(Texts.size(), 3u);
    EXPECT_EQ(Texts[0].rfind("Modbus Open (", 0), 0u);
    EXPECT_EQ(Texts[1], "Value " + std::to_string(Session.Device().oSensorData[0]) + " has been read from holding register 0");
    EXPECT_EQ(Texts.back(), "Modbus Close...");
    EXPECT_EQ(size_t(TextsB), Texts.size());
    EXPECT_EQ(Opened, 1);
    EXPECT_EQ(Closed, 1);
    EXPECT_EQ(Frames, 2) << "the request and the reply, through the traffic ring";
    EXPECT_EQ(Processed, 1);
    EXPECT_EQ(Images, 1);

    // Gone listeners hear nothing more.
    Handles.clear();
    Open();
    ReadOnce();
    EXPECT_EQ(Processed, 1);
}

TEST_F(SessionOnLine, PollsStartToStartAndStopsWithTheLink)
{
    Open();
    // A read of the image takes well over 100 ms at 9600 baud: counted end
    // to start, a cycle would last over 400 ms.
    Service.SetInterval(300ms);
    std::vector<TPollOutcome> Results;
    TListenerHandle Handle = Service.Read.Add([&](const TPollRead& Read) { Results.push_back(Read.Outcome); });
    EXPECT_EQ(Service.Tick(TSteady::now()), TSteady::time_point::max()) << "off";
    Service.StartPolling();
    const auto Started = TSteady::now();
    EXPECT_EQ(Service.Tick(Started), TSteady::time_point::max()) << "a read started and is pending";
    EXPECT_TRUE(Service.Pending());
    ASSERT_TRUE(Poll(3s, [&] { return Results.size() >= 4; }));
    const auto Next = Service.Tick(Results.back().Finished.Steady);
    const auto Wait = Next - Results.back().Started.Steady;
    EXPECT_TRUE(Wait > 250ms && Wait <= 300ms) << std::chrono::duration_cast<std::chrono::milliseconds>(Wait).count();
    for (size_t i = 1; i < Results.size(); ++i) {
        const auto Cycle = Results[i].Started.Steady - Results[i - 1].Started.Steady;
        EXPECT_GE(Cycle, 300ms);
        EXPECT_LT(Cycle, 390ms) << "the cycle runs start to start, not end to start";
    }
    EXPECT_TRUE(Results.back().Ok);
    EXPECT_EQ(Results.back().Status.rfind("Value ", 0), 0u);

    Session.Device().Close();
    EXPECT_FALSE(Service.Polling()) << "a line the service does not keep ends polling when it closes";
    EXPECT_FALSE(Service.Pending());
    const size_t Count = Results.size();
    Open();
    Poll(300ms);
    EXPECT_EQ(Results.size(), Count) << "polling stays off after the link closed";
}

TEST_F(SessionOnLine, ASilentDeviceStretchesTheCycleAndFailuresDoNotStopPolling)
{
    Open(150);
    Service.SetInterval(20ms);
    std::vector<TPollOutcome> Results;
    uint32_t MostQueued = 0;
    TListenerHandle Handle = Service.Read.Add([&](const TPollRead& Read) { Results.push_back(Read.Outcome); });
    Monitor.SetFault({sfSilent});
    Service.StartPolling();
    Poll(800ms, [&] {
        MostQueued = std::max(MostQueued, Session.Connection().CountPendingTransactions(nullptr));
        return false;
    });
    EXPECT_LE(MostQueued, 1u) << "never a read queued behind the pending one";
    ASSERT_GE(Results.size(), 3u);
    EXPECT_LE(Results.size(), 6u);
    for (size_t i = 0; i < Results.size(); ++i) {
        EXPECT_FALSE(Results[i].Ok);
        EXPECT_EQ(Results[i].Status, "Timed out (no reply)");
        if (i > 0) {
            EXPECT_GE(Results[i].Started.Steady - Results[i - 1].Started.Steady, 150ms);
        }
    }

    Monitor.SetFault({});
    ASSERT_TRUE(Poll(2s, [&] { return Results.back().Ok; })) << "polling went on after the failures";
    EXPECT_TRUE(Service.Polling());
}

// The service's judge, fed by the device component's reads of the image
// (whoever asks for them): host time is the test's, so that the stale limit
// passes at once.
TEST(SessionFreshness, LiveThenStaleThenNoLinkThenLiveAgain)
{
    TSimulatedGasMonitor Monitor;
    const std::string Path = Monitor.StartOnPseudoTerminal();
    THostTime Now = THostTime::Now();
    TZelvoSession Session({TComPortProbe(), [&] { return Now; }});
    TPollService Service(Session, {TSimulatedGasMonitor::DefaultAddress});
    // Read regularly (by the test itself: nothing ticks the service).
    Service.StartPolling();
    const TFreshnessJudge& Judge = Service.Figures().Freshness;
    const auto Read = [&] {
        bool Finished = false;
        TListenerHandle Handle = Session.TransactionProcessed.Add(
            [&](const rezidiz::TTransactionInfo&, uint8_t, bool) { Finished = true; });
        Session.Device().OneShot();
        ASSERT_TRUE(rezidiz::RunUntil([&] { return Finished; }, 5s));
    };
    const auto Advance = [&](std::chrono::seconds By) {
        Now.Steady += By;
        Now.Wall += double(By.count()) / 86400.0;
    };

    EXPECT_EQ(Judge.State(Now.Steady), fsUnknown) << "nothing read yet";
    Session.Device().Start(mbpRTU, Path, TSimulatedGasMonitor::DefaultAddress);
    Session.Connection().SetReceiveTimeout(100);
    EXPECT_EQ(Judge.State(Now.Steady), fsUnknown);
    // The measuring unit hangs from the first read on; the interface answers.
    Monitor.Server().SetFreezeAfter(0s);
    Read();
    const TDateTime Frozen = Session.Device().dtLastDataRead;
    EXPECT_EQ(Judge.State(Now.Steady), fsLive);
    Advance(11s);
    Read();
    EXPECT_EQ(Session.Device().dtLastDataRead, Frozen);
    EXPECT_EQ(Judge.State(Now.Steady), fsStale);
    EXPECT_EQ(Judge.StateText(Now.Steady), "Device data unchanged for 11 s");

    // The device falls silent: three failed reads are no link.
    Monitor.SetFault({sfSilent});
    for (int i = 0; i < 3; ++i) {
        Advance(1s);
        Read();
    }
    EXPECT_EQ(Judge.State(Now.Steady), fsNoLink);
    EXPECT_EQ(Judge.StateText(Now.Steady), "No reply from address 3, last good read 3 s ago");

    // It answers again with new data (the device's clock counts in steps of
    // two seconds, so wait for the next).
    Monitor.SetFault({});
    Monitor.Server().SetFreezeAfter(std::nullopt);
    rezidiz::RunUntil([&] { return SystemClockToDateTime(std::chrono::system_clock::now()) - Frozen > 2.1 / 86400; },
                      3s);
    Read();
    EXPECT_NE(Session.Device().dtLastDataRead, Frozen);
    EXPECT_EQ(Judge.State(Now.Steady), fsLive);

    Session.Device().Close();
    EXPECT_EQ(Judge.State(Now.Steady), fsNoLink);
}

// Counters against the simulated device misbehaving on every n-th reply.
struct TCounterCase {
    const char* Name;
    TSimulatedFault Fault;
    uint32_t MaxRetries;
    int Reads;
    TLinkCounts Expected;  // RequestsByFunction filled from Requests
};

TLinkCounts Counts(uint64_t Requests, uint64_t Normal, uint64_t Timeouts, uint64_t Damaged, uint64_t Exceptions,
                   uint64_t Unmatched)
{
    TLinkCounts Result;
    Result.Requests = Requests;
    Result.Normal = Normal;
    Result.Timeouts = Timeouts;
    Result.Damaged = Damaged;
    Result.Exceptions = Exceptions;
    Result.Unmatched = Unmatched;
    Result.RequestsByFunction[3] = Requests;
    return Result;
}

const TCounterCase CounterCases[] = {
    // Replies 3 and 6 are damaged; each is retried and the retry succeeds.
    {"bad CRC every 3rd, retried", {sfBadCrc, 0, 3}, 2, 5, Counts(7, 5, 0, 2, 0, 0)},
    {"silent every 2nd", {sfSilent, 0, 2}, 1, 4, Counts(4, 2, 2, 0, 0, 0)},
    {"exception every 2nd", {sfException, 4, 2}, 1, 4, Counts(4, 2, 0, 0, 2, 0)},
    // The foreign reply is heard, then the attempt times out.
    {"wrong address every 2nd", {sfWrongAddress, 0, 2}, 1, 2, Counts(2, 1, 1, 0, 0, 1)},
    {"cut short every 2nd", {sfTruncate, 0, 2}, 1, 2, Counts(2, 1, 0, 1, 0, 0)},
};

class SessionCounters : public ::testing::TestWithParam<TCounterCase> {};

TEST_P(SessionCounters, CountEveryAttemptExactly)
{
    const TCounterCase& Case = GetParam();
    TSimulatedGasMonitor Monitor;
    const std::string Path = Monitor.StartOnPseudoTerminal();
    Monitor.SetFault(Case.Fault);
    TZelvoSession Session({TComPortProbe(), {}});
    TPollService Service(Session, {TSimulatedGasMonitor::DefaultAddress});
    Session.Device().Start(mbpRTU, Path, TSimulatedGasMonitor::DefaultAddress);
    Session.Connection().SetReceiveTimeout(100);
    Session.Connection().SetMaxRetries(Case.MaxRetries);
    int Finished = 0;
    TListenerHandle Handle =
        Session.TransactionProcessed.Add([&](const rezidiz::TTransactionInfo&, uint8_t, bool) { ++Finished; });
    for (int i = 0; i < Case.Reads; ++i) {
        Session.Device().OneShot();
        ASSERT_TRUE(rezidiz::RunUntil([&] { return Finished > i; }, 5s));
    }
    const TLinkCounters& Counters = Service.Figures().Counters;
    EXPECT_EQ(Counters.Counts(), Case.Expected);
    EXPECT_EQ(Counters.Counts().Writes, 0u);
    Service.ResetCounters();
    EXPECT_EQ(Counters.Counts(), TLinkCounts{});
}

INSTANTIATE_TEST_SUITE_P(Faults, SessionCounters, ::testing::ValuesIn(CounterCases), testsupport::TByCaseName());

}  // namespace
}  // namespace zelvo
