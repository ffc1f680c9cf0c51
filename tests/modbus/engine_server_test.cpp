// The server and monitor loops over a pseudo-terminal: the test plays the
// other stations of the bus on the master side.

#include "engine_fixture.h"

#include "modbus/captured_frame.h"
#include "modbus/main_thread_dispatcher.h"
#include "modbus/server.h"
#include "support/delivery_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace rezidiz::test {
namespace {

// A server that notes every request it is given and answers with a fixed
// PDU, leaving the interpretation of requests to the server's own tests.
class TRecordingServer : public TModbusServer {
public:
    // The log is held by reference and shared, so it must outlive the server. TServerLine declares
    // Requests before First and Second so it is built first.
    TRecordingServer(uint8_t AAddress, std::vector<std::string>& ALog) : FLog(ALog) { SetAddress(AAddress); }

    // Logs "address: query hex" before calling OnRequest, so a hook that throws or closes still
    // leaves the request in the log. The reply is the connection's header, then the fixed Answer
    // bytes, then the connection's error check. For server 2 that makes "02 03 02 12 34" plus CRC.
    void ProcessTransaction(TModbusTransaction& Transaction) override
    {
        FLog.push_back(std::to_string(Address()) + ": " + ToHex(Transaction.QueryBuffer()));
        if (OnRequest)
            OnRequest();
        TModbusBuffer& reply = Transaction.ReplyBuffer();
        Connection()->EmitHeader(this, reply);
        reply.PutBlock(Answer.data(), static_cast<int32_t>(Answer.size()));
        Connection()->EmitErrorCheck(reply);
    }

    // The reply PDU after the address: function 03, byte count 02, register value 12 34.
    TFrameData Answer = Hex("03 02 12 34");
    // An exception thrown here leaves ProcessTransaction before any reply is built.
    // AnExceptionOutOfAServerIsFatal relies on this.
    std::function<void()> OnRequest;

private:
    std::vector<std::string>& FLog;
};

// A server-mode pty line with two recording servers, at addresses 1 and 2, writing to one shared
// log.
struct TServerLine : TPtyLine {
    TServerLine() : TPtyLine(cmServer)
    {
        // Nothing but real frames makes a discard: an idle read never ends.
        Connection.SetReceiveTimeout(0);
        // Counts every send step, including those with nothing to send. It is atomic because the
        // test reads it while the line runs.
        Connection.OnBeforeFrameSendAsync = [this](TModbusConnection*) { ++SendSteps; };
        First.SetConnection(&Connection);
        Second.SetConnection(&Connection);
    }

    // Closing first and then running the queued calls means nothing posted by the line is left
    // pending when the servers and log are destroyed.
    ~TServerLine()
    {
        Connection.Close();
        ProcessMessages();
    }

    // Runs the main loop until Count requests are logged or 5 s pass. It returns false on timeout,
    // so callers assert on it.
    bool WaitForRequests(size_t Count)
    {
        return RunUntil([&] { return Requests.size() >= Count; }, 5s);
    }

    std::vector<std::string> Requests;
    TRecordingServer First{1, Requests};
    TRecordingServer Second{2, Requests};
    std::atomic<int> SendSteps{0};
};

TEST(EngineServer, TheAddressedServerAnswers)
{
    TServerLine line;
    line.Connection.Open();
    line.Pty.Write(RtuFrame("02 03 00 00 00 01"));
    ASSERT_TRUE(line.WaitForRequests(1));
    EXPECT_EQ(line.NextFrame(), ToHex(RtuFrame("02 03 02 12 34")));
    EXPECT_EQ(line.Requests, std::vector<std::string>{"2: " + ToHex(RtuFrame("02 03 00 00 00 01"))});
    RunUntil([&] { return line.Log.Sent.size() == 1; }, 2s);
    EXPECT_EQ(line.Log.Received, std::vector<std::string>{ToHex(RtuFrame("02 03 00 00 00 01"))});
    EXPECT_EQ(line.Log.Sent, std::vector<std::string>{ToHex(RtuFrame("02 03 02 12 34"))});
}

// The first server with the address answers, even when another shares it.
TEST(EngineServer, OnlyTheFirstServerWithTheAddressAnswers)
{
    TServerLine line;
    // Both servers now share address 1, and only First may see the request.
    line.Second.SetAddress(1);
    line.Connection.Open();
    line.Pty.Write(RtuFrame("01 03 00 00 00 01"));
    ASSERT_TRUE(line.WaitForRequests(1));
    EXPECT_EQ(line.NextFrame(), ToHex(RtuFrame("01 03 02 12 34")));
    // Runs any calls still queued, so a second server call, had there been one, would show in
    // Requests.
    ProcessMessages();
    EXPECT_EQ(line.Requests.size(), 1u);
}

// No server has the address: the send step still runs, with nothing to send.
TEST(EngineServer, ARequestForAnUnknownAddressSendsNothing)
{
    // No server has address 9. The send step must still run once, and NextFrame waits 200 ms to
    // show that nothing reaches the line.
    TServerLine line;
    line.Connection.Open();
    line.Pty.Write(RtuFrame("09 03 00 00 00 01"));
    ASSERT_TRUE(PollUntil([&] { return line.SendSteps == 1; }));
    EXPECT_EQ(line.NextFrame(200ms), "");
    ProcessMessages();
    EXPECT_TRUE(line.Requests.empty());
    EXPECT_TRUE(line.Log.Sent.empty()) << "no copy of an empty frame";
}

// Address 00 reaches First and then Second, in that order. Unlike an unknown address, no send step
// runs at all.
TEST(EngineServer, ABroadcastGoesToEveryServerAndIsNeverAnswered)
{
    TServerLine line;
    line.Connection.Open();
    const TFrameData request = RtuFrame("00 06 00 01 00 2A");
    line.Pty.Write(request);
    ASSERT_TRUE(line.WaitForRequests(2));
    EXPECT_EQ(line.Requests, (std::vector<std::string>{"1: " + ToHex(request), "2: " + ToHex(request)}));
    EXPECT_EQ(line.NextFrame(200ms), "");
    EXPECT_EQ(line.SendSteps, 0);
}

TEST(EngineServer, ADamagedFrameIsDiscardedUnprocessed)
{
    TServerLine line;
    line.Connection.Open();
    TFrameData damaged = RtuFrame("01 03 00 00 00 01");
    // Flipping one data bit makes the CRC fail.
    damaged[3] ^= 0x10;
    line.Pty.Write(damaged);
    ASSERT_TRUE(RunUntil([&] { return line.Log.Discards == 1; }, 5s));
    // Two bytes with no CRC; the second discard shows that the line recovered after the first.
    line.Pty.Write(Hex("01 03"));  // too short for any request
    ASSERT_TRUE(RunUntil([&] { return line.Log.Discards == 2; }, 5s));
    EXPECT_TRUE(line.Requests.empty());
    EXPECT_EQ(line.NextFrame(100ms), "");
}

// An idle line ends each read at the receive timeout: one discard per
// timeout, never a run of empty reads.
TEST(EngineServer, AnIdleLineDiscardsOncePerReceiveTimeout)
{
    TServerLine line;
    // A 100 ms timeout replaces the fixture's 0, so idle reads end. The 80 ms bound leaves 20 ms
    // of slack for timer jitter between successive discards.
    line.Connection.SetReceiveTimeout(100);
    std::vector<std::chrono::steady_clock::time_point> discards;
    line.Connection.OnInvalidFrameDiscard = [&](TModbusConnection*) {
        discards.push_back(std::chrono::steady_clock::now());
    };
    line.Connection.Open();
    RunUntil([&] { return discards.size() >= 4; }, 3s);
    // At least two discards are needed to measure one gap.
    ASSERT_GE(discards.size(), 2u);
    for (size_t i = 1; i < discards.size(); ++i)
        EXPECT_GE(discards[i] - discards[i - 1], 80ms);
}

// Closing while the worker waits for its call on the main thread: the close
// serves the call (skipping the servers) instead of waiting for ever.
TEST(EngineServer, ClosingWhileTheWorkerWaitsForTheMainThread)
{
    testing::TWatchdog watchdog("closing while the worker waits for the main thread");
    TServerLine line;
    line.Connection.Open();
    line.Pty.Write(RtuFrame("01 03 00 00 00 01"));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Polls without running the main loop, so the line's posted server call stays pending while
    // Close runs.
    while (!TMainThreadDispatcher::Instance().HasPending() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(TMainThreadDispatcher::Instance().HasPending());
    line.Connection.Close();
    ProcessMessages();
    EXPECT_FALSE(line.Connection.Active());
    // No logged request shows that the pending call was served without reaching the servers.
    EXPECT_TRUE(line.Requests.empty());
    EXPECT_TRUE(line.Log.Fatal.empty());
}

// Closing from inside a call the worker waits for could never finish; it is
// refused instead, and what the handler does with that is up to it.
TEST(EngineServer, ClosingFromInsideAServerCallIsRefused)
{
    testing::TWatchdog watchdog("closing from inside a server call");
    TServerLine line;
    std::string refusal;
    // Closes from inside First's call. Only a system_error with resource_deadlock_would_occur
    // counts as a refusal; any other error's text is recorded so the failure shows it.
    line.First.OnRequest = [&] {
        try {
            line.Connection.Close();
        } catch (const std::system_error& E) {
            refusal = E.code() == std::errc::resource_deadlock_would_occur ? "refused" : E.what();
        }
    };
    line.Connection.Open();
    line.Pty.Write(RtuFrame("01 03 00 00 00 01"));
    ASSERT_TRUE(line.WaitForRequests(1));
    EXPECT_EQ(refusal, "refused");
    EXPECT_TRUE(line.Connection.Active());
    // The refusal was caught inside the hook, so the server still answers and the line stays open.
    EXPECT_EQ(line.NextFrame(), ToHex(RtuFrame("01 03 02 12 34")));
}

TEST(EngineServer, AnExceptionOutOfAServerIsFatal)
{
    TServerLine line;
    line.First.OnRequest = [] { throw std::runtime_error("permission handler failed"); };
    line.Connection.Open();
    line.Pty.Write(RtuFrame("01 03 00 00 00 01"));
    // The exception escapes the server call, and the line must go inactive on its own.
    ASSERT_TRUE(RunUntil([&] { return !line.Connection.Active(); }, 5s));
    ProcessMessages();
    EXPECT_EQ(line.Log.Fatal, std::vector<std::string>{"permission handler failed"});
    EXPECT_EQ(line.Log.Closed, 1);
}

TEST(EngineServer, TheOtherSideHangingUpIsFatalOnce)
{
    TServerLine line;
    line.Connection.Open();
    // Hanging up the master side must give exactly one fatal error and one close, and must not be
    // counted as a discarded frame.
    line.Pty.CloseMaster();
    ASSERT_TRUE(RunUntil([&] { return !line.Connection.Active(); }, 5s));
    ProcessMessages();
    EXPECT_EQ(line.Log.Fatal.size(), 1u);
    EXPECT_EQ(line.Log.Closed, 1);
    EXPECT_EQ(line.Log.Discards, 0);
}

// Turns each captured frame into "address command: data" text. When there is no data nothing
// follows the colon, as in "01 07:".
struct TCaptured {
    std::vector<std::string> Frames;  // "address command: data"

    void Attach(TModbusConnection& Connection)
    {
        Connection.OnInspectCapturedFrame = [this](TModbusConnection*, uint8_t Address, uint8_t Command,
                                                   const TFrameData& Data) {
            Frames.push_back(ToHex({Address, Command}) + ":" + (Data.empty() ? "" : " " + ToHex(Data)));
        };
    }
};

TEST(EngineMonitor, ReportsEveryFrameItHears)
{
    TPtyLine line(cmMonitor);
    line.Connection.SetReceiveTimeout(0);
    TCaptured captured;
    captured.Attach(line.Connection);
    TRecordingClient& client = line.Client;  // registered, yet never involved
    line.Connection.Open();

    TFrameData damaged = RtuFrame("01 03 02 12 34");
    damaged.back() ^= 0x01;
    // Five bursts 60 ms apart: a request, its reply, an exception reply, the reply with its last
    // CRC byte flipped, and a data-less "01 07". Four are captured and only the damaged one is
    // discarded.
    line.Pty.WriteBursts({RtuFrame("01 03 00 00 00 01"), RtuFrame("01 03 02 12 34"), RtuFrame("01 83 02"), damaged,
                          RtuFrame("01 07")},
                         60ms);
    ASSERT_TRUE(RunUntil([&] { return captured.Frames.size() >= 4 && line.Log.Discards >= 1; }, 5s));
    ProcessMessages();
    EXPECT_EQ(captured.Frames,
              (std::vector<std::string>{"01 03: 00 00 00 01", "01 03: 02 12 34", "01 83: 02", "01 07:"}));
    EXPECT_EQ(line.Log.Discards, 1) << "the damaged frame";
    EXPECT_EQ(line.NextFrame(100ms), "") << "a monitor never sends";
    EXPECT_TRUE(client.Infos.empty());
}

TEST(EngineMonitor, RequestsQueuedInMonitorModeNeverRun)
{
    TPtyLine line(cmMonitor);
    line.Connection.SetReceiveTimeout(0);
    line.Connection.Open();
    // In monitor mode the queued request stays pending. Discarding leaves it there, and only Close
    // clears it.
    line.Enqueue(1, "03 00 00 00 01");
    EXPECT_EQ(line.Connection.CountPendingTransactions(nullptr), 1u);
    line.Connection.DiscardPendingTransactions(nullptr);
    EXPECT_EQ(line.Connection.CountPendingTransactions(nullptr), 1u) << "discarding is for client mode";
    EXPECT_EQ(line.NextFrame(200ms), "");
    line.Connection.Close();
    EXPECT_EQ(line.Connection.CountPendingTransactions(nullptr), 0u);
}

}  // namespace
}  // namespace rezidiz::test
