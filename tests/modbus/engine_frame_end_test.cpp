// How the worker's reads end on a busy or slow line: a client attempt keeps
// its budget however much other traffic there is, a server and a monitor
// never cut a frame at their receive timeout, a monitor splits frames that
// follow each other closely, and the line gets its silent interval after a
// frame that ended early.

#include "engine_fixture.h"

#include "modbus/captured_frame.h"
#include "modbus/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace rezidiz::test {
namespace {

using TClock = std::chrono::steady_clock;

// Wire form of a binary frame body in Mode, error check included.
TFrameData Wire(const TModbusConnection& Connection, std::string_view Body)
{
    TModbusBuffer buffer(300);
    Fill(buffer, Hex(Body));
    Connection.EmitErrorCheck(buffer);
    TFrameData wire(600);
    wire.resize(static_cast<size_t>(Connection.EncodeFrame(buffer, wire.data(), 600)));
    return wire;
}

// Writes every byte on its own, Pace apart.
void WriteByteByByte(const testsupport::TPtyPair& Pty, const TFrameData& Bytes, std::chrono::milliseconds Pace)
{
    for (const uint8_t byte : Bytes) {
        Pty.Write({byte});
        std::this_thread::sleep_for(Pace);
    }
}

class EngineBusyLine : public testing::TestWithParam<bool> {};

TEST_P(EngineBusyLine, AnAttemptEndsWithinItsBudgetWhileAnotherServerKeepsTalking)
{
    // Address 4 answers someone else every 70 ms while we wait for address 1.
    TPtyLine line;
    line.Connection.SetEarlyFrameEnd(GetParam());
    line.Connection.SetReceiveTimeout(300);
    line.Connection.SetMaxRetries(2);
    line.Connection.Open();
    std::atomic<bool> stop{false};
    auto chatter = std::async(std::launch::async, [&] {
        const TFrameData other = RtuFrame("04 03 02 00 0A");
        for (int i = 0; i < 60 && !stop; ++i) {
            line.Pty.Write(other);
            std::this_thread::sleep_for(70ms);
        }
    });
    const auto start = TClock::now();
    line.Enqueue(1, "03 00 5A 00 01");
    const bool delivered = line.WaitForDeliveries(1, 3s);
    const auto took = TClock::now() - start;
    stop = true;
    chatter.get();
    ASSERT_TRUE(delivered) << "the transaction never ended";
    EXPECT_LT(took, 2 * 300ms + 300ms);
    EXPECT_EQ(line.Client.Infos[0].Reply, srNone) << "as for a silent server";
    EXPECT_EQ(line.Client.Infos[0].Retries, 2u);
    EXPECT_FALSE(line.Log.Received.empty()) << "the other traffic is still seen";
}

INSTANTIATE_TEST_SUITE_P(FrameEnd, EngineBusyLine, testing::Bool(),
                         [](const auto& Info) { return Info.param ? "ByLength" : "BySilence"; });

struct TSlowRequestCase {
    const char* Name;
    TConnectionMode Mode;
    TTransmissionMode Framing;
    bool EarlyFrameEnd;
};

class EngineSlowFrame : public testing::TestWithParam<TSlowRequestCase> {};

TEST_P(EngineSlowFrame, AFrameAcrossTheReceiveTimeoutIsReadWhole)
{
    // Byte by byte, 10 ms apart, starting 60 ms into a 100 ms receive
    // timeout: the read that has begun to take the frame holds all of it.
    const TSlowRequestCase& c = GetParam();
    TPtyLine line(c.Mode);
    line.Connection.SetTransmissionMode(c.Framing);
    line.Connection.SetEarlyFrameEnd(c.EarlyFrameEnd);
    line.Connection.SetReceiveTimeout(100);
    line.Connection.SetSilentInterval(c.Framing == tmASCII ? 40 : 4);
    line.Connection.SetMinimumSilentInterval(40);
    line.Connection.Open();
    const TFrameData request = Wire(line.Connection, "07 03 00 00 00 01");
    std::this_thread::sleep_for(60ms);
    WriteByteByByte(line.Pty, request, 10ms);
    ASSERT_TRUE(RunUntil([&] { return !line.Log.Received.empty(); }, 2s));
    std::this_thread::sleep_for(100ms);
    ProcessMessages();
    EXPECT_EQ(line.Log.Received, std::vector<std::string>{ToHex(request)});
}

const TSlowRequestCase SlowCases[] = {
    {"ServerRtu", cmServer, tmRTU, false},
    {"ServerAscii", cmServer, tmASCII, false},
    {"ServerRtuByLength", cmServer, tmRTU, true},
    {"ServerAsciiByLength", cmServer, tmASCII, true},
    {"MonitorRtu", cmMonitor, tmRTU, false},
    {"MonitorAsciiByLength", cmMonitor, tmASCII, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, EngineSlowFrame, testing::ValuesIn(SlowCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct TCapturedFrames {
    std::vector<std::string> Frames;

    void Attach(TModbusConnection& Connection)
    {
        Connection.OnInspectCapturedFrame = [this](TModbusConnection*, uint8_t Address, uint8_t Command,
                                                   const TFrameData& Data) {
            Frames.push_back(ToHex({Address, Command}) + ": " + ToHex(Data));
        };
    }
};

TEST(EngineMonitorFrames, HearsFramesSentByteByByteAcrossTheReceiveTimeout)
{
    // Each read begins 60 ms after a frame, the next frame 120 ms after it
    // and lasts about 40 ms: every frame on time straddles the 80 ms receive
    // timeout. The margins are wide so that a busy machine's late wake-ups
    // neither split a frame nor join two.
    TPtyLine line(cmMonitor);
    line.Connection.SetReceiveTimeout(80);
    line.Connection.SetMinimumSilentInterval(60);
    TCapturedFrames captured;
    captured.Attach(line.Connection);
    line.Connection.Open();
    std::vector<std::string> expected;
    for (int i = 0; i < 6; ++i) {
        WriteByteByByte(line.Pty, RtuFrame("05 03 00 10 00 01"), 5ms);
        std::this_thread::sleep_for(120ms);
        WriteByteByByte(line.Pty, RtuFrame("05 03 02 00 " + std::to_string(10 + i)), 5ms);
        std::this_thread::sleep_for(120ms);
        expected.push_back("05 03: 00 10 00 01");
        expected.push_back("05 03: 02 00 " + std::to_string(10 + i));
    }
    RunUntil([&] { return captured.Frames.size() >= expected.size(); }, 3s);
    ProcessMessages();
    EXPECT_EQ(captured.Frames, expected) << "damaged frames: " << line.Log.Discards;
}

TEST(EngineMonitorFrames, SplitsAReplyThatFollowsItsRequestWithin2Ms)
{
    for (const TTransmissionMode framing : {tmRTU, tmASCII}) {
        TPtyLine line(cmMonitor);
        line.Connection.SetTransmissionMode(framing);
        line.Connection.SetEarlyFrameEnd(true);
        line.Connection.SetReceiveTimeout(0);
        line.Connection.SetMinimumSilentInterval(50);
        TCapturedFrames captured;
        captured.Attach(line.Connection);
        line.Connection.Open();
        for (int i = 0; i < 3; ++i) {
            line.Pty.Write(Wire(line.Connection, "09 03 00 00 00 02"));
            std::this_thread::sleep_for(2ms);
            line.Pty.Write(Wire(line.Connection, "09 03 04 00 01 00 02"));
            std::this_thread::sleep_for(2ms);
            // A write and its echoed reply, glued without any pause.
            line.Pty.Write(Joined(Wire(line.Connection, "09 06 00 07 00 08"), Wire(line.Connection, "09 06 00 07 00 08")));
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(RunUntil([&] { return captured.Frames.size() >= 12; }, 3s)) << captured.Frames.size();
        ProcessMessages();
        const std::vector<std::string> round{"09 03: 00 00 00 02", "09 03: 04 00 01 00 02", "09 06: 00 07 00 08",
                                             "09 06: 00 07 00 08"};
        std::vector<std::string> expected;
        for (int i = 0; i < 3; ++i)
            expected.insert(expected.end(), round.begin(), round.end());
        EXPECT_EQ(captured.Frames, expected) << (framing == tmRTU ? "RTU" : "ASCII");
        EXPECT_EQ(line.Log.Discards, 0);
    }
}

TEST(EngineMonitorFrames, StrayBytesBetweenFramesAreHeardAsDamageOfTheirOwn)
{
    // No pause anywhere: only the frames' lengths and checks can split it.
    TPtyLine line(cmMonitor);
    line.Connection.SetEarlyFrameEnd(true);
    line.Connection.SetReceiveTimeout(0);
    TCapturedFrames captured;
    captured.Attach(line.Connection);
    line.Connection.Open();
    line.Pty.Write(Joined(Joined(Hex("00"), RtuFrame("05 03 00 10 00 01")),
                          Joined(Hex("FF 3C"), RtuFrame("05 03 02 00 2A"))));
    ASSERT_TRUE(RunUntil([&] { return captured.Frames.size() >= 2 && line.Log.Received.size() >= 4; }, 2s))
        << captured.Frames.size();
    ProcessMessages();
    EXPECT_EQ(captured.Frames, (std::vector<std::string>{"05 03: 00 10 00 01", "05 03: 02 00 2A"}));
    EXPECT_EQ(line.Log.Discards, 2);
    ASSERT_EQ(line.Log.Received.size(), 4u);
    EXPECT_EQ(line.Log.Received[0], "00");
    EXPECT_EQ(line.Log.Received[2], "FF 3C");
}

TEST(EngineInterFrameGap, TheNextSendWaitsForTheSilentIntervalAfterAnEarlyEnd)
{
    // An interval of 100 characters of 11 bits at 19200 baud: a gap of 99.5
    // of them, 57.0 ms, without any minimum. The scripted device answers at
    // once.
    for (const bool early : {true, false}) {
        TScriptedLine line;
        line.Connection.SetEarlyFrameEnd(early);
        line.Connection.SetSilentInterval(100);
        line.Connection.SetMinimumSilentInterval(0);
        line.Port.OnWrite = [](testsupport::TScriptedPort& Port, const TFrameData&) {
            Port.QueueReply(RtuFrame("01 03 02 00 0A"));
        };
        line.Connection.Open();
        line.Enqueue(1, "03 00 00 00 01");
        line.Enqueue(1, "03 00 00 00 01");
        ASSERT_TRUE(line.WaitForDeliveries(2));
        std::optional<TClock::time_point> replyAt;
        std::optional<TClock::duration> gap;
        for (const testsupport::TPortEvent& e : line.Port.Events()) {
            if (e.Kind == testsupport::peRead && !e.Data.empty() && !replyAt)
                replyAt = e.At;
            else if (e.Kind == testsupport::peWrite && replyAt && !gap)
                gap = e.At - *replyAt;
        }
        ASSERT_TRUE(gap);
        if (early)
            EXPECT_GE(*gap, 57ms);
        else
            EXPECT_LT(*gap, 40ms) << "a read that ended by silence already had its gap";
        EXPECT_EQ(line.Client.Infos[1].Reply, srNormalReply);
    }
}

}  // namespace
}  // namespace rezidiz::test
