// The client loop over a pseudo-terminal: the test plays the device on the
// master side and answers each request as the case says.

#include "engine_fixture.h"
#include "modbus/main_thread_dispatcher.h"

#include "support/case_name.h"
#include "support/delivery_fixtures.h"

#include <gtest/gtest.h>

#include <thread>

namespace rezidiz::test {
namespace {

const std::string Query = "01 03 00 00 00 01 84 0A";  // read one holding register of server 1
const TFrameData Answer = RtuFrame("01 03 02 12 34");
const TFrameData BadCrc = [] {
    TFrameData frame = RtuFrame("01 03 02 12 34");
    frame.back() ^= 0xFF;
    return frame;
}();
const TFrameData OtherServer = RtuFrame("02 03 02 56 78");
const TFrameData ExceptionAnswer = RtuFrame("01 83 02");
// Bit 7 set in the function code, but longer than an exception reply.
const TFrameData LongBit7 = RtuFrame("01 83 02 00 00");
const TFrameData OtherFunction = RtuFrame("01 04 02 12 34");
const TFrameData Echo = Hex(Query);

struct TExchangeCase {
    const char* Name;
    uint32_t MaxRetries;
    bool EchoQueryBeforeReply;
    // Per request on the line, the bursts the device writes after it (with a
    // pause longer than the silent interval between them).
    std::vector<std::vector<TFrameData>> Attempts;
    TServerReply Reply;
    uint32_t Retries;
    std::vector<std::string> Received;  // what OnFrameReceive shows
    std::vector<TServerReply> Outcomes;  // kept in the record, every attempt's
};

const TExchangeCase ExchangeCases[] = {
    {"normal reply", 1, false, {{Answer}}, srNormalReply, 1, {ToHex(Answer)}, {srNormalReply}},
    {"silence, three attempts", 3, false, {{}, {}, {}}, srNone, 3, {}, {srNone, srNone, srNone}},
    {"bad CRC is retried", 3, false, {{BadCrc}, {Answer}}, srNormalReply, 2, {ToHex(BadCrc), ToHex(Answer)}, {srInvalidFrame, srNormalReply}},
    {"bad CRC on the last attempt", 1, false, {{BadCrc}}, srInvalidFrame, 1, {ToHex(BadCrc)}, {srInvalidFrame}},
    {"another server is read past", 3, false, {{OtherServer, Answer}}, srNormalReply, 1,
     {ToHex(OtherServer), ToHex(Answer)}, {srUnexpectedReply, srNormalReply}},
    {"another server, then silence", 1, false, {{OtherServer}}, srNone, 1, {ToHex(OtherServer)}, {srUnexpectedReply, srNone}},
    {"exception reply ends at once", 3, false, {{ExceptionAnswer}}, srExceptionReply, 1, {ToHex(ExceptionAnswer)}, {srExceptionReply}},
    {"long frame with bit 7 answers nothing", 3, false, {{LongBit7}}, srUnmatchedReply, 1, {ToHex(LongBit7)}, {srUnmatchedReply}},
    {"other function code ends at once", 3, false, {{OtherFunction}}, srUnmatchedReply, 1, {ToHex(OtherFunction)}, {srUnmatchedReply}},
    {"echo alone, reply in the next read", 1, true, {{Echo, Answer}}, srNormalReply, 1, {ToHex(Answer)}, {srNormalReply}},
    {"echo and reply in one read", 1, true, {{Joined(Echo, Answer)}}, srNormalReply, 1, {ToHex(Answer)}, {srNormalReply}},
    {"reply without echo", 1, true, {{Answer}}, srNormalReply, 1, {ToHex(Answer)}, {srNormalReply}},
    {"damaged echo is kept", 1, true, {{Joined(Hex("01 03 00 00 00 02 84 0A"), Answer)}}, srInvalidFrame, 1,
     {"01 03 00 00 00 02 84 0A " + ToHex(Answer)}, {srInvalidFrame}},
    {"echo ignored when not expected", 1, false, {{Joined(Echo, Answer)}}, srInvalidFrame, 1,
     {ToHex(Joined(Echo, Answer))}, {srInvalidFrame}},
};

void PrintTo(const TExchangeCase& Case, std::ostream* Out) { *Out << Case.Name; }

class EngineExchange : public ::testing::TestWithParam<TExchangeCase> {};

TEST_P(EngineExchange, ClassifiesAndRetries)
{
    const TExchangeCase& c = GetParam();
    TPtyLine line;
    line.Connection.SetMaxRetries(c.MaxRetries);
    line.Connection.SetEchoQueryBeforeReply(c.EchoQueryBeforeReply);
    line.Connection.Open();
    line.Enqueue(1, "03 00 00 00 01");

    for (const std::vector<TFrameData>& bursts : c.Attempts) {
        ASSERT_EQ(line.NextFrame(), Query);
        line.Pty.WriteBursts(bursts, 60ms);
    }
    ASSERT_TRUE(line.WaitForDeliveries(1));
    EXPECT_EQ(line.NextFrame(100ms), "") << "no further attempt";

    const TTransactionInfo& info = line.Client.Infos[0];
    EXPECT_EQ(info.Reply, c.Reply);
    EXPECT_EQ(info.Retries, c.Retries);
    EXPECT_EQ(info.Outcomes, c.Outcomes);
    EXPECT_EQ(line.Log.Sent, std::vector<std::string>(c.Attempts.size(), Query));
    EXPECT_EQ(line.Log.Received, c.Received);
    EXPECT_EQ(line.Log.Discards, 0) << "client mode never reports discarded frames";
    if (c.Reply == srExceptionReply) {
        EXPECT_EQ(info.ExceptionCode, 2);
        EXPECT_EQ(info.Exception, seIllegalDataAddress);
    }
    if (c.Reply == srNormalReply) {
        EXPECT_EQ(line.Client.Replies[0], c.Received.back()) << "the reply frame as it came";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineExchange, ::testing::ValuesIn(ExchangeCases),
                         testsupport::TByCaseName());

// Transactions run one at a time in queue order; a broadcast is sent once, is
// never read for, holds the line for the turnaround delay and yields nothing.
TEST(EngineClient, BroadcastIsSentOnceAndDeliversNothing)
{
    TPtyLine line;
    line.Connection.SetTurnaroundDelay(150);
    line.Connection.Open();
    line.Enqueue(0, "06 00 10 00 2A");
    line.Enqueue(1, "03 00 00 00 01");

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(line.NextFrame(), ToHex(RtuFrame("00 06 00 10 00 2A")));
    line.Pty.Write(Answer);  // whatever comes back is not read for the broadcast
    EXPECT_EQ(line.NextFrame(), Query);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 130ms) << "the turnaround delay comes first";
    line.Pty.Write(Answer);
    ASSERT_TRUE(line.WaitForDeliveries(1));
    ProcessMessages();
    EXPECT_EQ(line.Client.Infos.size(), 1u);
    EXPECT_EQ(line.Client.Infos[0].Address, 1);
    EXPECT_EQ(line.Log.Received, std::vector<std::string>{ToHex(Answer)});
}

// A custom request to address 0 waits for its reply like any other; being
// promiscuous it takes the first server that answers.
TEST(EngineClient, CustomRequestToAddressZeroWaitsForTheReply)
{
    TPtyLine line;
    line.Connection.Open();
    line.Client.SetServerAddress(0);
    line.Enqueue(0, "41 01 02", true, true);

    EXPECT_EQ(line.NextFrame(), ToHex(RtuFrame("00 41 01 02")));
    line.Pty.Write(RtuFrame("07 41 AA"));
    ASSERT_TRUE(line.WaitForDeliveries(1));
    EXPECT_EQ(line.Client.Infos[0].Reply, srNormalReply);
    EXPECT_EQ(line.Client.Replies[0], ToHex(RtuFrame("07 41 AA")));
}

// An exception reply is told by its function code alone: the request's code
// with bit 7 set. For code 0 that is 0x80, which has no other bit to match.
TEST(EngineClient, ExceptionRepliesToCustomCodes)
{
    struct Case {
        const char* Request;
        const char* Reply;
        TServerReply Outcome;
    };
    for (const Case& c : {Case{"00 01", "01 80 01", srExceptionReply}, Case{"41", "01 C1 04", srExceptionReply},
                          Case{"00", "01 80 01 02", srUnmatchedReply}, Case{"00", "01 81 01", srUnmatchedReply},
                          Case{"00", "01 00 01", srNormalReply}}) {
        SCOPED_TRACE(c.Reply);
        TPtyLine line;
        line.Connection.Open();
        line.Enqueue(1, c.Request, true);
        ASSERT_NE(line.NextFrame(), "");
        line.Pty.Write(RtuFrame(c.Reply));
        ASSERT_TRUE(line.WaitForDeliveries(1));
        EXPECT_EQ(line.Client.Infos[0].Reply, c.Outcome);
        if (c.Outcome == srExceptionReply) {
            EXPECT_EQ(line.Client.Infos[0].ExceptionCode, Hex(c.Reply)[2]);
        }
    }
}

// Only the originating client gets the result, and only while it is still
// registered with the same server address.
TEST(EngineClient, DeliveryNeedsTheRegisteredOriginatorAtItsAddress)
{
    TPtyLine line;
    line.Connection.SetReceiveTimeout(20);
    line.Connection.Open();
    TRecordingClient other;
    other.SetConnection(&line.Connection);
    line.Enqueue(1, "03 00 00 00 01");
    ASSERT_FALSE(line.NextFrame().empty());
    ASSERT_TRUE(line.WaitForDeliveries(1));
    EXPECT_TRUE(other.Infos.empty()) << "same address, but not its request";

    // Address changed while the request was on the line.
    line.Enqueue(1, "03 00 00 00 01");
    ASSERT_FALSE(line.NextFrame().empty());
    line.Client.SetServerAddress(2);
    EXPECT_FALSE(line.WaitForDeliveries(2, 400ms));

    // Left the connection meanwhile.
    line.Client.SetServerAddress(1);
    line.Enqueue(1, "03 00 00 00 01");
    ASSERT_FALSE(line.NextFrame().empty());
    line.Client.SetConnection(nullptr);
    EXPECT_FALSE(line.WaitForDeliveries(2, 400ms));
}

namespace {

// Whether the count of results the main thread awaits is back at Before:
// the worker lowers it just after it posts, so it is given a moment.
bool AwaitedBackTo(int Before)
{
    const auto Until = std::chrono::steady_clock::now() + 5s;
    while (TMainThreadDispatcher::Instance().Awaited() != Before && std::chrono::steady_clock::now() < Until)
        RunUntil([] { return false; }, 5ms);
    return TMainThreadDispatcher::Instance().Awaited() == Before;
}

}  // namespace

// Every transaction taken on is also let go, delivered or dropped: a count
// left behind would keep the main thread spinning on every wait.
TEST(EngineClient, CountsAndDiscardsQueuedTransactionsByClient)
{
    const int awaited = TMainThreadDispatcher::Instance().Awaited();
    TPtyLine line;
    line.Connection.SetReceiveTimeout(1000);
    line.Connection.Open();
    TRecordingClient sameAddress;
    sameAddress.SetConnection(&line.Connection);
    TRecordingClient broadcaster;
    broadcaster.SetServerAddress(0);
    broadcaster.SetConnection(&line.Connection);

    line.Enqueue(1, "03 00 00 00 01");
    ASSERT_FALSE(line.NextFrame().empty()) << "the first one is on the line";
    line.Enqueue(1, "03 00 00 00 02");
    line.Connection.EnqueueTransaction(NewRequest(line.Connection, 1, "03 00 00 00 03"), &sameAddress);
    line.Connection.EnqueueTransaction(NewRequest(line.Connection, 0, "06 00 00 00 01"), nullptr);

    EXPECT_EQ(line.Connection.CountPendingTransactions(nullptr), 3u);
    EXPECT_EQ(line.Connection.CountPendingTransactions(&line.Client), 2u) << "counted by address";
    EXPECT_EQ(line.Connection.CountPendingTransactions(&broadcaster), 1u);
    line.Connection.DiscardPendingTransactions(&sameAddress);
    EXPECT_EQ(line.Connection.CountPendingTransactions(&line.Client), 1u) << "discarded by originator";
    line.Connection.DiscardPendingTransactions(nullptr);
    EXPECT_EQ(line.Connection.CountPendingTransactions(nullptr), 0u);

    line.Pty.Write(Answer);
    ASSERT_TRUE(line.WaitForDeliveries(1));
    EXPECT_EQ(line.NextFrame(300ms), "") << "nothing discarded is sent";
    EXPECT_TRUE(sameAddress.Infos.empty());
    EXPECT_TRUE(AwaitedBackTo(awaited)) << TMainThreadDispatcher::Instance().Awaited();
}

TEST(EngineClient, ClosingDropsQueuedTransactionsWithoutEvents)
{
    testing::TWatchdog watchdog("closing with queued transactions");
    const int awaited = TMainThreadDispatcher::Instance().Awaited();
    TPtyLine line;
    line.Connection.SetReceiveTimeout(5000);
    line.Connection.Open();
    for (int i = 0; i < 3; ++i)
        line.Enqueue(1, "03 00 00 00 01");
    ASSERT_FALSE(line.NextFrame().empty());

    const auto start = std::chrono::steady_clock::now();
    line.Connection.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "the pending read is cut short";
    ProcessMessages();
    EXPECT_TRUE(line.Client.Infos.empty());
    EXPECT_EQ(line.Connection.CountPendingTransactions(nullptr), 0u);
    EXPECT_TRUE(line.Log.Fatal.empty());
    EXPECT_TRUE(AwaitedBackTo(awaited)) << TMainThreadDispatcher::Instance().Awaited();
}

// A result the worker handed back just before the connection was closed and
// opened again in one go belongs to the earlier opening: it is not
// delivered, as it was framed for the settings of then (here ASCII, read
// back in RTU it would not even parse).
TEST(EngineClient, AResultOfAnEarlierOpeningIsNotDelivered)
{
    testing::TWatchdog watchdog("a result across closing and opening again");
    TPtyLine line;
    line.Connection.SetTransmissionMode(tmASCII);
    line.Connection.SetReceiveTimeout(50);
    line.Connection.Open();
    line.Enqueue(1, "03 00 00 00 01");
    ASSERT_FALSE(line.NextFrame().empty());
    std::this_thread::sleep_for(300ms);  // the timed-out read waits for the main thread

    line.Connection.Close();
    line.Connection.SetTransmissionMode(tmRTU);
    line.Connection.Open();
    ProcessMessages();
    EXPECT_TRUE(line.Client.Infos.empty());

    // The new opening's own results come as ever.
    line.Enqueue(1, "03 00 00 00 01");
    ASSERT_FALSE(line.NextFrame().empty());
    EXPECT_TRUE(line.WaitForDeliveries(1));
    EXPECT_TRUE(line.Log.Fatal.empty());
}

// With no time limit a read waits for its first byte without end; closing
// must end it all the same.
TEST(EngineClient, ClosingEndsAReadWithoutTimeLimit)
{
    testing::TWatchdog watchdog("closing during a read without time limit");
    TPtyLine line;
    line.Connection.SetReceiveTimeout(0);
    line.Connection.SetSendTimeout(0);
    line.Connection.Open();
    line.Enqueue(1, "03 00 00 00 01");
    ASSERT_FALSE(line.NextFrame().empty());
    std::this_thread::sleep_for(50ms);
    line.Connection.Close();
    ProcessMessages();
    EXPECT_FALSE(line.Connection.Active());
    EXPECT_TRUE(line.Client.Infos.empty());
    EXPECT_TRUE(line.Log.Fatal.empty());
}

TEST(EngineClient, TheDeviceHangingUpIsFatalOnce)
{
    const int awaited = TMainThreadDispatcher::Instance().Awaited();
    TPtyLine line;
    line.Connection.Open();
    line.Pty.CloseMaster();
    line.Enqueue(1, "03 00 00 00 01");
    line.Enqueue(1, "03 00 00 00 01");

    EXPECT_TRUE(RunUntil([&] { return !line.Connection.Active(); }, 5s));
    ProcessMessages();
    EXPECT_EQ(line.Log.Fatal.size(), 1u);
    EXPECT_EQ(line.Log.Closed, 1);
    EXPECT_TRUE(line.Client.Infos.empty());
    EXPECT_EQ(line.Connection.CountPendingTransactions(nullptr), 0u);
    EXPECT_TRUE(AwaitedBackTo(awaited)) << "the one on the line when the worker failed, too";
}

TEST(EngineClient, AHandlerExceptionGoesToTheHookAndTheEngineGoesOn)
{
    testing::TRecordedExceptions errors;
    TPtyLine line;
    line.Connection.OnFrameReceive = [](TModbusConnection*, const TFrameData&) {
        throw std::runtime_error("handler failed");
    };
    line.Connection.Open();
    for (int i = 0; i < 2; ++i) {
        line.Enqueue(1, "03 00 00 00 01");
        ASSERT_EQ(line.NextFrame(), Query);
        line.Pty.Write(Answer);
    }
    ASSERT_TRUE(line.WaitForDeliveries(2));
    ProcessMessages();
    EXPECT_EQ(errors.Messages, (std::vector<std::string>{"handler failed", "handler failed"}));
    EXPECT_TRUE(line.Connection.Active());
}

// Copies of frames are made only while a handler wants them; a handler
// assigned while open counts from the next frame.
TEST(EngineClient, FrameCopiesFollowTheHandlers)
{
    TPtyLine line;
    line.Connection.OnFrameSend = nullptr;
    line.Connection.OnFrameReceive = nullptr;
    line.Connection.Open();
    line.Enqueue(1, "03 00 00 00 01");
    ASSERT_EQ(line.NextFrame(), Query);
    line.Pty.Write(Answer);
    ASSERT_TRUE(line.WaitForDeliveries(1));

    line.Log.Attach(line.Connection);
    line.Enqueue(1, "03 00 00 00 01");
    ASSERT_EQ(line.NextFrame(), Query);
    line.Pty.Write(Answer);
    ASSERT_TRUE(line.WaitForDeliveries(2));
    ProcessMessages();
    EXPECT_EQ(line.Log.Sent, std::vector<std::string>{Query});
    EXPECT_EQ(line.Log.Received, std::vector<std::string>{ToHex(Answer)});
}

}  // namespace
}  // namespace rezidiz::test
