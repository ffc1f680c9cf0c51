// The engine's steps on a scripted port, for what a pseudo-terminal cannot
// show: RTS toggling around each frame, drains, pauses, short writes and
// rewriting what was read.

#include "engine_fixture.h"

#include "modbus/main_thread_dispatcher.h"
#include "support/delivery_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace rezidiz::test {
namespace {

using testsupport::TPortEvent;
using testsupport::TPortEventKind;
using namespace testsupport;

// The port's events from the first purge on, as letters, with the events
// raised on the worker around the send marked where they fired.
std::string SendSequence(const std::vector<TPortEvent>& Events, const std::vector<size_t>& Before,
                         const std::vector<size_t>& After)
{
    std::string text;
    bool started = false;
    for (size_t i = 0; i <= Events.size(); ++i) {
        for (size_t mark : Before)
            if (mark == i && started)
                text += "<";
        for (size_t mark : After)
            if (mark == i)
                text += ">";
        if (i == Events.size())
            break;
        const TPortEvent& e = Events[i];
        started = started || e.Kind == pePurge;
        if (!started)
            continue;
        switch (e.Kind) {
        case pePurge: text += "P"; break;
        case peWrite: text += "W"; break;
        case peDrain: text += "D"; break;
        case peRTS: text += e.Value ? "R" : "r"; break;
        default: text += "?"; break;
        }
    }
    return text;
}

struct TToggleCase {
    TFlowControl Flow;
    uint32_t Hold;
    const char* Sequence;  // P purge, < before-send event, R/r RTS up/down, W write, D drain, > after-send event
};

void PrintTo(const TToggleCase& Case, std::ostream* Out) { *Out << Case.Sequence; }

std::string ToggleCaseName(const ::testing::TestParamInfo<TToggleCase>& Info)
{
    static const char* const Flows[] = {"None", "RtsToggle", "RtsCts", "DtrDsr"};
    return std::string(Flows[Info.param.Flow]) + "_hold" + std::to_string(Info.param.Hold);
}

class EngineRtsToggle : public ::testing::TestWithParam<TToggleCase> {};

TEST_P(EngineRtsToggle, RaisesRtsAroundEachFrame)
{
    const TToggleCase& c = GetParam();
    TScriptedLine line;
    line.Connection.SetFlowControl(c.Flow);
    line.Connection.SetRTSHoldDelay(c.Hold);
    line.Port.SetDrainTime(30ms);
    std::vector<size_t> before;
    std::vector<size_t> after;
    std::atomic<int> sent{0};
    line.Connection.OnBeforeFrameSendAsync = [&](TModbusConnection*) { before.push_back(line.Port.Events().size()); };
    line.Connection.OnAfterFrameSendAsync = [&](TModbusConnection*) {
        after.push_back(line.Port.Events().size());
        ++sent;
    };
    line.Connection.Open();
    EXPECT_FALSE(line.Port.RTS() && c.Flow == fcRtsToggle) << "toggling starts with RTS down";

    line.Connection.EnqueueTransaction(NewRequest(line.Connection, 0, "06 00 01 00 02"), nullptr);
    ASSERT_TRUE(PollUntil([&] { return sent == 1; }));
    const std::vector<TPortEvent> events = line.Port.Events();
    EXPECT_EQ(SendSequence(events, before, after), c.Sequence);

    if (c.Flow == fcRtsToggle) {
        auto at = [&](TPortEventKind Kind, bool Value) {
            for (const TPortEvent& e : events)
                if (e.Kind == Kind && (Kind != peRTS || e.Value == Value))
                    return e.At;
            return std::chrono::steady_clock::time_point();
        };
        EXPECT_GE(at(peRTS, false) - at(peDrain, false), std::chrono::milliseconds(c.Hold))
            << "RTS is held after the frame has left";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineRtsToggle,
                         ::testing::Values(TToggleCase{fcRtsToggle, 40, "P<RWDr>"},
                                           TToggleCase{fcRtsToggle, 0, "P<RWDr>"},
                                           TToggleCase{fcNone, 40, "P<W>"},
                                           TToggleCase{fcRtsCts, 40, "P<W>"}),
                         ToggleCaseName);

TEST(EnginePort, AWriteCutShortIsFatal)
{
    TScriptedLine line;
    line.Connection.SetSendTimeout(50);
    line.Port.QueueWrite(TScriptedWrite{200ms, 3, false});
    line.Connection.Open();
    line.Enqueue(1, "03 00 00 00 01");
    line.Enqueue(1, "03 00 00 00 02");

    ASSERT_TRUE(RunUntil([&] { return !line.Connection.Active(); }, 5s));
    ProcessMessages();
    EXPECT_EQ(line.Log.Fatal,
              std::vector<std::string>{"Failed to send frame. 8 bytes sent, but only 3 were actually written."});
    EXPECT_EQ(line.Log.Closed, 1);
    EXPECT_TRUE(line.Client.Infos.empty());
    EXPECT_EQ(line.Port.Written().size(), 1u) << "nothing runs after the fatal error";
}

// Without a write time limit a write that the line does not take waits
// without end; closing must end it all the same, and quietly.
TEST(EnginePort, ClosingEndsAWriteWithoutTimeLimit)
{
    testing::TWatchdog watchdog("closing during a write without time limit");
    TScriptedLine line;
    line.Connection.SetSendTimeout(0);
    line.Port.QueueWrite(TScriptedWrite{std::chrono::minutes(1), -1, false});
    std::atomic<int> sending{0};
    line.Connection.OnBeforeFrameSendAsync = [&](TModbusConnection*) { ++sending; };
    line.Connection.Open();
    line.Enqueue(1, "03 00 00 00 01");
    ASSERT_TRUE(PollUntil([&] { return sending == 1; }));
    line.Connection.Close();
    ProcessMessages();
    EXPECT_TRUE(line.Port.Cancelled());
    EXPECT_TRUE(line.Log.Fatal.empty()) << "a write ended by closing is no fault of the line";
    EXPECT_TRUE(line.Client.Infos.empty());
}

// A fatal report that arrives after its connection was closed and opened
// again belongs to the earlier opening and leaves the new one alone.
TEST(EnginePort, AStaleFatalReportDoesNotCloseALaterOpening)
{
    TScriptedLine line;
    line.Port.QueueWrite(TScriptedWrite{0ms, 3, false});
    line.Connection.Open();
    line.Enqueue(1, "03 00 00 00 01");
    // Wait until the worker has failed and posted its report, undelivered.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!TMainThreadDispatcher::Instance().HasPending() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(TMainThreadDispatcher::Instance().HasPending());

    line.Connection.Close();
    line.Connection.Open();
    ProcessMessages();
    EXPECT_TRUE(line.Connection.Active());
    EXPECT_TRUE(line.Log.Fatal.empty());
}

TEST(EnginePort, PausesAfterBroadcastsAndAttempts)
{
    TScriptedLine line;
    line.Connection.SetTurnaroundDelay(80);
    line.Connection.SetRefetchDelay(40);
    line.Connection.SetReceiveTimeout(50);
    line.Connection.SetMaxRetries(2);
    line.Connection.Open();
    line.Connection.EnqueueTransaction(NewRequest(line.Connection, 0, "06 00 01 00 02"), nullptr);
    line.Enqueue(1, "03 00 00 00 01");  // silent device: two attempts
    ASSERT_TRUE(line.WaitForDeliveries(1));

    std::vector<std::chrono::steady_clock::time_point> writes;
    for (const TPortEvent& e : line.Port.Events())
        if (e.Kind == peWrite)
            writes.push_back(e.At);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_GE(writes[1] - writes[0], 120ms) << "turnaround, then refetch";
    EXPECT_GE(writes[2] - writes[1], 90ms) << "receive timeout, then refetch";
    EXPECT_EQ(line.Client.Infos[0].Retries, 2u);
}

// A handler on the worker may rewrite what was read before it is decoded;
// whatever size it leaves is kept within the buffer.
TEST(EnginePort, PreprocessingRewritesWhatWasRead)
{
    TScriptedLine line;
    std::vector<int32_t> capacities;
    line.Connection.OnPreprocessIncomingFrame = [&](TModbusConnection*, uint8_t* Buffer, int32_t Capacity,
                                                    int32_t& DataSize) {
        capacities.push_back(Capacity);
        if (DataSize > 0 && Buffer[0] == 0xFF) {  // a line that adds a noise byte first
            std::memmove(Buffer, Buffer + 1, static_cast<size_t>(DataSize - 1));
            --DataSize;
        } else if (DataSize > 0) {
            DataSize = Capacity + 100;
        }
    };
    line.Connection.Open();
    line.Port.QueueReply(Joined(Hex("FF"), RtuFrame("01 03 02 12 34")));
    line.Enqueue(1, "03 00 00 00 01");
    ASSERT_TRUE(line.WaitForDeliveries(1));
    EXPECT_EQ(line.Client.Infos[0].Reply, srNormalReply);
    EXPECT_EQ(line.Client.Replies[0], ToHex(RtuFrame("01 03 02 12 34")));

    line.Port.QueueReply(RtuFrame("01 03 02 12 34"));
    line.Enqueue(1, "03 00 00 00 01");
    ASSERT_TRUE(line.WaitForDeliveries(2));
    EXPECT_EQ(line.Client.Infos[1].Reply, srInvalidFrame) << "the whole raw buffer, no more";
    EXPECT_EQ(line.Log.Received.back().size(), 256u * 3 - 1);
    EXPECT_EQ(capacities.front(), 256);
}

}  // namespace
}  // namespace rezidiz::test
