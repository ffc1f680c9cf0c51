// The client end to end over a pseudo-terminal: requests go out through the
// connection's worker, the test answers as the server, and the results come
// back as events on the main thread.

#include "modbus/client_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace rezidiz {
namespace {

using namespace std::chrono_literals;
using test::Hex;
using test::TClientLine;

TEST(ClientExchange, ReadAndExceptionReply)
{
    TClientLine line;
    // The limit of 5 is well above the timeouts this test can cause.
    line.Client.SetMaxConsecutiveTimeouts(5);
    line.Client.ReadHoldingRegisters(0, 3);
    ASSERT_EQ(line.NextRequest(), "01 03 00 00 00 03");
    line.Reply(Hex("01 03 06 00 01 00 02 00 03"));
    // The second read is queued while the first is processed. Its request is awaited only after
    // the first result.
    line.Client.ReadHoldingRegisters(200, 1);
    ASSERT_TRUE(line.AwaitProcessed(1));
    ASSERT_EQ(line.NextRequest(), "01 03 00 C8 00 01");
    // The reply's function code has its high bit set and carries exception code 2, so the read
    // ends as an exception, not a normal reply.
    line.Reply(Hex("01 83 02"));
    ASSERT_TRUE(line.AwaitProcessed(1));

    EXPECT_EQ(line.Log.Lines, (std::vector<std::string>{"Normal HoldingRegistersRead 0 3 0001 0002 0003",
                                                         "Exception HoldingRegistersRead 200 1 0000"}));
    EXPECT_EQ(line.Log.Processed, (std::vector<std::string>{"Normal 3 plain", "Exception 3 plain"}));
    const TTransactionInfo& info = line.Log.Infos.at(1);
    // The second transaction's record carries ID 1.
    EXPECT_EQ(info.ID, 1u);
    EXPECT_EQ(info.Exception, seIllegalDataAddress);
    EXPECT_EQ(line.Client.ExceptionCodeToStr(info.ExceptionCode), "Illegal data address");
}

TEST(ClientExchange, AReplyCutShortWithAValidCheckIsUnmatched)
{
    // The device sends a byte count of 4 but only two data bytes, and a CRC
    // that is right for what it sent.
    TClientLine line;
    line.Client.ReadInputRegisters(5, 2);
    ASSERT_EQ(line.NextRequest(), "01 04 00 05 00 02");
    // The byte count promises four data bytes but only two follow.
    line.Reply(Hex("01 04 04 12 34"));
    ASSERT_TRUE(line.AwaitProcessed(1));
    // The unmatched read reports both registers as zero.
    EXPECT_EQ(line.Log.Last(), "Unmatched InputRegistersRead 5 2 0000 0000");
    EXPECT_EQ(line.Log.Infos.back().Outcomes, std::vector<TServerReply>{srUnmatchedReply})
        << "the attempt's record follows the client's verdict";
}

TEST(ClientExchange, ConsecutiveTimeoutsWithThreeAttemptsAndALimitOfFive)
{
    TClientLine line;
    // Three attempts per request, each timing out after 30 ms.
    line.Connection.SetMaxRetries(3);
    line.Connection.SetReceiveTimeout(30);
    line.Client.SetMaxConsecutiveTimeouts(5);

    line.Client.ReadHoldingRegisters(0, 1);
    ASSERT_TRUE(line.AwaitProcessed(1));
    EXPECT_EQ(line.Log.Infos.back().Retries, 3u);
    // The counter counts attempts, not requests: one read with three lost attempts leaves it at 3,
    // still under 5.
    EXPECT_EQ(line.Client.ConsecutiveTimeoutCount(), 3u);
    EXPECT_EQ(line.Log.LimitExceeded, 0);

    line.Client.ReadHoldingRegisters(0, 1);
    ASSERT_TRUE(line.AwaitProcessed(1));
    // The second read brings the count to 6, past the limit of 5. The limit event fires once and
    // the counter restarts at 0.
    EXPECT_EQ(line.Log.LimitExceeded, 1);
    EXPECT_EQ(line.Client.ConsecutiveTimeoutCount(), 0u);
    // Both reads end with no reply and report a zero value.
    EXPECT_EQ(line.Log.Lines, (std::vector<std::string>(2, "None HoldingRegistersRead 0 1 0000")));
}

TEST(ClientExchange, PromiscuousCustomRequestToAddressZero)
{
    TClientLine line;
    line.Client.SetServerAddress(0);
    // Function 0x11 with no data. The final true lets a reply from any address complete the
    // transaction.
    const uint32_t id = line.Client.InitCustomTransaction(0x11, {}, true);
    ASSERT_EQ(line.NextRequest(), "00 11");
    line.Reply(Hex("07 11 02 41 42"));
    ASSERT_TRUE(line.AwaitProcessed(1));
    EXPECT_EQ(line.Log.Lines, std::vector<std::string>{"Normal CustomTransactionComplete 17 from 7"});
    EXPECT_EQ(line.Log.Infos.back().ID, id);
    // The record gives the address the reply came from, 7, not the 0 it was sent to.
    EXPECT_EQ(line.Log.Infos.back().Address, 7);
    EXPECT_EQ(line.Log.Processed, std::vector<std::string>{"Normal 17 custom"});
}

TEST(ClientExchange, ABroadcastWriteGoesOutOnceWithoutAnyEvent)
{
    TClientLine line;
    line.Connection.SetReceiveTimeout(30);
    line.Client.SetMaxConsecutiveTimeouts(5);
    line.Client.ReadCoils(0, 1);  // lost: the counter stands at 1
    ASSERT_TRUE(line.AwaitProcessed(1));
    ASSERT_EQ(line.Client.ConsecutiveTimeoutCount(), 1u);
    line.ReadUntilSilent(0ms);

    // A client on address 0 must not take the broadcast for its own.
    TModbusClient broadcastClient;
    broadcastClient.SetServerAddress(0);
    broadcastClient.SetConnection(&line.Connection);
    test::TEventLog broadcastLog;
    broadcastLog.Attach(broadcastClient);

    // Written through the connection with no owning client, the request goes to address 0 and gets
    // ID 1.
    const uint32_t id = line.Connection.WriteSingleRegister(3, 0x1234, nullptr);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(line.NextRequest(), "00 06 00 03 12 34");
    // Nothing follows within 200 ms, so the broadcast is not retried.
    EXPECT_EQ(line.NextRequest(200ms), "");  // sent once
    // RunUntil returns false when neither client sees a new processed event within 100 ms.
    EXPECT_FALSE(RunUntil([&] { return !broadcastLog.Processed.empty() || line.Log.Processed.size() > 1; }, 100ms));
    EXPECT_TRUE(broadcastLog.Lines.empty());
    EXPECT_EQ(line.Log.Lines.size(), 1u);
    // The broadcast adds nothing to the consecutive timeout count, which stays at 1 from the lost
    // read.
    EXPECT_EQ(line.Client.ConsecutiveTimeoutCount(), 1u);
}

TEST(ClientExchange, ChangingTheServerAddressDropsQueuedRequests)
{
    TClientLine line;
    line.Connection.SetReceiveTimeout(100);
    for (int i = 0; i < 3; ++i)
        line.Client.ReadHoldingRegisters(static_cast<uint16_t>(i), 1);
    ASSERT_EQ(line.NextRequest(), "01 03 00 00 00 01");  // the first is on the line
    line.Client.SetServerAddress(2);
    // Changing the address empties the connection's queue of pending requests.
    EXPECT_EQ(line.Connection.CountPendingTransactions(nullptr), 0u);

    // The one on the line was for address 1 and is dropped at delivery.
    EXPECT_EQ(line.NextRequest(300ms), "");
    // No result arrives within 200 ms, and none is logged.
    EXPECT_FALSE(line.AwaitProcessed(1, 200ms));
    EXPECT_TRUE(line.Log.Lines.empty());

    line.Client.ReadHoldingRegisters(9, 1);
    // The next request goes out to the new address, 2.
    EXPECT_EQ(line.NextRequest(), "02 03 00 09 00 01");
}

TEST(ClientExchange, FileRecordReadLeavesTheCallersListAlone)
{
    TClientLine line;
    TModbusFileRecordList list;
    // A single item: file 4, record 1, two registers, as the request bytes show.
    list.Add(4, 1, 2);
    line.Client.ReadFileRecord(list);
    ASSERT_EQ(line.NextRequest(), "01 14 07 06 00 04 00 01 00 02");
    line.Reply(Hex("01 14 06 05 06 00 0D 00 FE"));
    ASSERT_TRUE(line.AwaitProcessed(1));
    EXPECT_EQ(line.Log.Last(), "Normal FileRecordRead 4:1:2 000D 00FE");
    ASSERT_EQ(list.Count(), 1);
    // The reply's values reach only the event log; the caller's list keeps its zeros.
    EXPECT_EQ(list.Items(0)->RegValues(0), 0);
    EXPECT_EQ(list.Items(0)->RegValues(1), 0);
}

TEST(ClientExchange, ASCIIRoundTrip)
{
    // The same client over the ASCII framing. The request is compared as the same bytes an RTU
    // frame would carry.
    TClientLine line(tmASCII);
    line.Client.WriteMultipleCoils(100, {true, false, true, true, false, false, false, false, true, true});
    // The ten coils pack lowest bit first into 0D and 03.
    ASSERT_EQ(line.NextRequest(), "01 0F 00 64 00 0A 02 0D 03");
    line.Reply(Hex("01 0F 00 64 00 0A"));
    ASSERT_TRUE(line.AwaitProcessed(1));
    EXPECT_EQ(line.Log.Last(), "Normal MultipleCoilsWrite 100 10 1011000011");
}

}  // namespace
}  // namespace rezidiz
