// The gateway's parts on their own: cutting MBAP requests, the round-robin
// schedule, the register cache, the allow list and the function rules.

#include "gateway/allow_list.h"
#include "gateway/function_rules.h"
#include "gateway/mbap_request_stream.h"
#include "gateway/register_cache.h"
#include "gateway/reply_match.h"
#include "gateway/request_schedule.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>
#include <vector>

namespace zelvo {
namespace {

using TBytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Builds an MBAP frame with big-endian transaction id, protocol id and length, then the unit byte
// and the PDU. The length defaults to the PDU size plus one for the unit byte: ReadImage's 5 bytes
// give 6. Passing Length or Protocol lets a case build a header that lies.
TBytes Mbap(uint16_t Tid, uint8_t Unit, const TBytes& Pdu, uint16_t Protocol = 0, int Length = -1)
{
    const auto Len = static_cast<uint16_t>(Length < 0 ? int(Pdu.size()) + 1 : Length);
    TBytes Frame{uint8_t(Tid >> 8), uint8_t(Tid), uint8_t(Protocol >> 8), uint8_t(Protocol), uint8_t(Len >> 8),
                 uint8_t(Len), Unit};
    Frame.insert(Frame.end(), Pdu.begin(), Pdu.end());
    return Frame;
}

// Function 3 for 0x64 = 100 holding registers from address 0, a 5-byte PDU.
const TBytes ReadImage{0x03, 0x00, 0x00, 0x00, 0x64};

TEST(MbapRequestStream, CutsRequestsThatComeInPiecesOrGluedTogether)
{
    TMbapRequestStream Stream;
    TBytes Bytes = Mbap(0x1234, 3, ReadImage);
    // Function 0x42 has no known request size, so only the header's length field can tell where
    // this request ends.
    const TBytes Second = Mbap(0x0001, 7, {0x42, 0xAA});  // a custom code: its length cannot be told
    Bytes.insert(Bytes.end(), Second.begin(), Second.end());
    TMbapRequest Request;
    // Five single bytes are less than the 7-byte MBAP header, so nothing can be cut yet.
    for (size_t i = 0; i < 5; ++i)
        Stream.Append(&Bytes[i], 1);
    EXPECT_EQ(Stream.Next(Request), TMbapRequestStream::rsNone);
    // The rest arrives glued to the second frame, and both requests must come out of this one
    // buffer in order.
    Stream.Append(Bytes.data() + 5, Bytes.size() - 5);
    ASSERT_EQ(Stream.Next(Request), TMbapRequestStream::rsRequest);
    EXPECT_EQ(Request.TransactionId, 0x1234);
    EXPECT_EQ(Request.Unit, 3);
    EXPECT_EQ(Request.Pdu, ReadImage);
    ASSERT_EQ(Stream.Next(Request), TMbapRequestStream::rsRequest);
    EXPECT_EQ(Request.TransactionId, 1);
    EXPECT_EQ(Request.Pdu, (TBytes{0x42, 0xAA}));
    EXPECT_EQ(Stream.Next(Request), TMbapRequestStream::rsNone);
    // Both frames were consumed exactly, with no byte left over.
    EXPECT_EQ(Stream.Buffered(), 0u);
}

// Each bad header is followed by a good frame. The stream stays malformed for both calls and never
// resynchronises at the good request.
TEST(MbapRequestStream, AHeaderThatCannotBeRightPutsTheStreamOutOfStepForGood)
{
    const struct {
        const char* Name;
        TBytes Bytes;
    } Cases[] = {
        {"protocol id 1", Mbap(1, 3, ReadImage, 1)},
        {"length 1", Mbap(1, 3, {}, 0, 1)},
        {"length 255", Mbap(1, 3, TBytes(254, 0x03), 0, 255)},
        {"a read of 7 bytes", Mbap(1, 3, {0x03, 0, 0, 0, 1, 0xFF})},
        {"a read of 4 bytes", Mbap(1, 3, {0x03, 0, 0, 0})},
    };
    // In order, the cases are: a nonzero protocol id; a length that leaves no PDU; a length the
    // stream rejects as too long; and function-3 requests whose PDU is not the 5 bytes a register
    // read always has.
    for (const auto& Case : Cases) {
        TMbapRequestStream Stream;
        Stream.Append(Case.Bytes.data(), Case.Bytes.size());
        const TBytes Good = Mbap(2, 3, ReadImage);
        Stream.Append(Good.data(), Good.size());
        TMbapRequest Request;
        EXPECT_EQ(Stream.Next(Request), TMbapRequestStream::rsMalformed) << Case.Name;
        EXPECT_EQ(Stream.Next(Request), TMbapRequestStream::rsMalformed) << Case.Name;
    }
}

// Builds a request that differs from the others only by client and transaction id.
TGatewayRequest RequestOf(TClientId Client, uint16_t Tid)
{
    return {Client, Tid, 1, ReadImage, {}};
}

TEST(RequestSchedule, ServesClientsInTurnOneRequestEach)
{
    // The 4 is taken as the per-client queue limit; no client here goes above 3.
    TRequestSchedule Schedule(4);
    for (uint16_t Tid = 1; Tid <= 3; ++Tid)
        ASSERT_TRUE(Schedule.Add(RequestOf(1, Tid)));
    ASSERT_TRUE(Schedule.Add(RequestOf(2, 1)));
    ASSERT_TRUE(Schedule.Add(RequestOf(3, 1)));
    ASSERT_TRUE(Schedule.Add(RequestOf(3, 2)));
    std::string Order;
    while (auto Request = Schedule.Take())
        Order += std::to_string(Request->Client) + "." + std::to_string(Request->TransactionId) + " ";
    // Traced by rounds: 1.1 2.1 3.1, then 1.2 and 3.2 because client 2 is empty, then 1.3 alone.
    EXPECT_EQ(Order, "1.1 2.1 3.1 1.2 3.2 1.3 ");
}

TEST(RequestSchedule, ANewcomerWaitsForOneRoundAndAFullQueueRefuses)
{
    TRequestSchedule Schedule(2);
    ASSERT_TRUE(Schedule.Add(RequestOf(1, 1)));
    ASSERT_TRUE(Schedule.Add(RequestOf(1, 2)));
    // The limit is per client. Client 1 is refused at its third request, yet client 2 is still
    // taken in the next step.
    EXPECT_FALSE(Schedule.Add(RequestOf(1, 3)));
    EXPECT_TRUE(Schedule.Full(1));
    ASSERT_TRUE(Schedule.Add(RequestOf(2, 1)));
    EXPECT_EQ(Schedule.Take()->Client, 1u);
    // The turn has moved to client 2 after the Take, so client 3 joins behind 2 and 1 and does not
    // jump ahead.
    ASSERT_TRUE(Schedule.Add(RequestOf(3, 1)));  // last in the turn: after 2 and 1
    EXPECT_EQ(Schedule.Take()->Client, 2u);
    EXPECT_EQ(Schedule.Take()->Client, 1u);
    EXPECT_EQ(Schedule.Take()->Client, 3u);
    EXPECT_FALSE(Schedule.Take());
}

TEST(RequestSchedule, AClientThatLeftLosesItsRequestsAndTheTurnGoesOn)
{
    TRequestSchedule Schedule;
    for (TClientId Client = 1; Client <= 3; ++Client) {
        Schedule.Add(RequestOf(Client, 1));
        Schedule.Add(RequestOf(Client, 2));
    }
    EXPECT_EQ(Schedule.Take()->Client, 1u);
    // Forget(1) drops client 1's remaining 1.2, and Forget(3) drops both of client 3's requests.
    // That leaves only client 2's two requests, hence Waiting() == 2.
    Schedule.Forget(1);
    Schedule.Forget(3);
    EXPECT_EQ(Schedule.Waiting(), 2u);
    EXPECT_EQ(Schedule.Take()->Client, 2u);
    EXPECT_EQ(Schedule.Take()->Client, 2u);
    EXPECT_FALSE(Schedule.Take());
}

TEST(RequestSchedule, TakesWhatWaitedPastItsDeadlineAndTheTurnOfTheRestStays)
{
    const std::chrono::steady_clock::time_point Zero{};
    const auto At = [&](TClientId Client, uint16_t Tid, int Ms) {
        TGatewayRequest Request = RequestOf(Client, Tid);
        Request.Arrived = Zero + std::chrono::milliseconds(Ms);
        return Request;
    };
    TRequestSchedule Schedule;
    for (const TGatewayRequest& Request : {At(1, 1, 0), At(1, 2, 50), At(2, 1, 10), At(3, 1, 20), At(3, 2, 100)})
        ASSERT_TRUE(Schedule.Add(Request));
    // After this Take, 1.2@50, 2.1@10, 3.1@20 and 3.2@100 remain, so the oldest arrival is 10 ms.
    EXPECT_EQ(Schedule.Take()->Client, 1u);  // the turn is at client 2 now
    EXPECT_EQ(Schedule.OldestArrival(), Zero + std::chrono::milliseconds(10));
    std::string Expired;
    for (const TGatewayRequest& Request : Schedule.TakeArrivedBefore(Zero + std::chrono::milliseconds(60)))
        Expired += std::to_string(Request.Client) + "." + std::to_string(Request.TransactionId) + " ";
    // Everything that arrived before 60 ms comes out, listed by client and not by arrival time or
    // by turn. 3.2 at 100 ms stays.
    EXPECT_EQ(Expired, "1.2 2.1 3.1 ");
    EXPECT_EQ(Schedule.Take()->Client, 3u);
    EXPECT_FALSE(Schedule.Take());
    // With the schedule empty there is no oldest arrival.
    EXPECT_FALSE(Schedule.OldestArrival());
}

TBytes ReadPdu(uint16_t Start, uint16_t Count)
{
    return {0x03, uint8_t(Start >> 8), uint8_t(Start), uint8_t(Count >> 8), uint8_t(Count)};
}

// A function-3 reply with a byte count of 2*Count. Register i holds First+i in its low byte, so a
// reply shows which addresses it came from. For example, ReplyPdu(4, 90) carries 90..93.
TBytes ReplyPdu(uint16_t Count, uint8_t First)
{
    TBytes Pdu{0x03, uint8_t(2 * Count)};
    for (uint16_t i = 0; i < Count; ++i) {
        Pdu.push_back(0);
        Pdu.push_back(uint8_t(First + i));
    }
    return Pdu;
}

TEST(RegisterCache, AnswersWhatOneRecentReadCoversAsTheDeviceSentIt)
{
    TRegisterCache Cache(1000ms);
    const auto T0 = TRegisterCache::TClock::now();
    Cache.Keep(3, ReadPdu(0, 100), ReplyPdu(100, 0), T0);
    Cache.Keep(3, ReadPdu(100, 2), ReplyPdu(2, 100), T0);
    // The age limit is inclusive: exactly 1000 ms old is still answered, while 1001 ms is refused
    // below.
    EXPECT_EQ(Cache.Answer(3, ReadPdu(0, 100), T0 + 1000ms), ReplyPdu(100, 0));
    // Registers 90..93 lie inside the first kept read and are cut out of its reply.
    EXPECT_EQ(Cache.Answer(3, ReadPdu(90, 4), T0), ReplyPdu(4, 90));
    // Two reads together would cover it, but they may be of different moments.
    EXPECT_FALSE(Cache.Answer(3, ReadPdu(98, 4), T0));
    EXPECT_FALSE(Cache.Answer(3, ReadPdu(0, 100), T0 + 1001ms)) << "too old";
    EXPECT_FALSE(Cache.Answer(4, ReadPdu(0, 1), T0)) << "another device";
    EXPECT_FALSE(Cache.Answer(3, {0x04, 0, 0, 0, 1}, T0)) << "input registers are not kept";
    // Forget drops everything kept for unit 3.
    Cache.Forget(3);
    EXPECT_FALSE(Cache.Answer(3, ReadPdu(0, 1), T0));
}

TEST(RegisterCache, KeepsOnlyWholeReplies)
{
    TRegisterCache Cache(1000ms);
    const auto T0 = TRegisterCache::TClock::now();
    TBytes Short = ReplyPdu(10, 0);
    // The reply is one byte short of its byte count, and the next Keep passes an exception.
    // Neither may enter the cache.
    Short.pop_back();
    Cache.Keep(3, ReadPdu(0, 10), Short, T0);
    Cache.Keep(3, ReadPdu(0, 10), {0x83, 0x02}, T0);
    EXPECT_FALSE(Cache.Answer(3, ReadPdu(0, 1), T0));
}

TEST(ReplyMatch, AReplyMustBeWhatTheRequestAskedFor)
{
    const struct {
        const char* Name;
        TBytes Request;
        TBytes Reply;
        bool Answers;
    } Cases[] = {
        {"registers as asked", ReadPdu(0, 2), ReplyPdu(2, 0), true},
        {"registers of another count", ReadPdu(0, 2), ReplyPdu(3, 0), false},
        {"its exception", ReadPdu(0, 2), {0x83, 0x02}, true},
        {"another code's exception", ReadPdu(0, 2), {0x84, 0x02}, false},
        {"another code", ReadPdu(0, 2), {0x04, 0x04, 0, 1, 0, 2}, false},
        {"coils by the byte", {0x01, 0, 0, 0, 10}, {0x01, 0x02, 0xFF, 0x03}, true},
        {"coils one byte short", {0x01, 0, 0, 0, 10}, {0x01, 0x01, 0xFF}, false},
        {"the echo of a write", {0x06, 0, 1, 0, 7}, {0x06, 0, 1, 0, 7}, true},
        {"the echo of another write", {0x06, 0, 1, 0, 7}, {0x06, 0, 1, 0, 8}, false},
        {"a multiple write's range", {0x10, 0, 5, 0, 1, 2, 0, 9}, {0x10, 0, 5, 0, 1}, true},
        {"another range", {0x10, 0, 5, 0, 1, 2, 0, 9}, {0x10, 0, 6, 0, 1}, false},
        {"diagnostics echo", {0x08, 0, 0, 0x12, 0x34}, {0x08, 0, 0, 0x12, 0x34}, true},
        {"diagnostics of another sub-function", {0x08, 0, 0x0B, 0, 0}, {0x08, 0, 0x0C, 0, 5}, false},
        {"a custom code", {0x41, 1}, {0x41, 9, 9, 9}, true},
    };
    // As the cases show, a reply answers a request when it has the same function code and the size
    // or echo that request calls for. It can also be that function's exception. For example, 10
    // coils need 2 data bytes. A custom code is accepted with any body.
    for (const auto& Case : Cases)
        EXPECT_EQ(ReplyAnswers(Case.Request, Case.Reply), Case.Answers) << Case.Name;
}

// Tries IPv4 first, then IPv6, writing into the zeroed storage. Text that parses as neither leaves
// the family at 0.
sockaddr_storage Peer(const char* Text)
{
    sockaddr_storage Address{};
    if (inet_pton(AF_INET, Text, &reinterpret_cast<sockaddr_in&>(Address).sin_addr) == 1)
        Address.ss_family = AF_INET;
    else if (inet_pton(AF_INET6, Text, &reinterpret_cast<sockaddr_in6&>(Address).sin6_addr) == 1)
        Address.ss_family = AF_INET6;
    return Address;
}

TEST(AllowList, LetsInTheNetworksItNames)
{
    // Spaces after commas are allowed, a bare address counts as a single host, and IPv6 prefixes
    // are accepted.
    const auto List = TAllowList::Parse("10.0.0.0/8, 192.168.1.20,fd00::/8");
    ASSERT_TRUE(List);
    const struct {
        const char* Peer;
        bool Allowed;
    } Cases[] = {
        {"10.200.3.4", true},       {"11.0.0.1", false},          {"192.168.1.20", true},
        {"192.168.1.21", false},    {"::ffff:10.1.2.3", true},    {"fd12::1", true},
        {"fe80::1", false},         {"::ffff:192.168.1.20", true},
    };
    for (const auto& Case : Cases) {
        const sockaddr_storage Address = Peer(Case.Peer);
        EXPECT_EQ(List->Allows(reinterpret_cast<const sockaddr*>(&Address)), Case.Allowed) << Case.Peer;
    }
    const sockaddr_storage Anyone = Peer("203.0.113.9");
    // An empty list lets in any peer.
    EXPECT_TRUE(TAllowList::Parse("")->Allows(reinterpret_cast<const sockaddr*>(&Anyone)));
    // Rejected inputs are prefix lengths past 32 or 128, host names, non-numeric prefixes and an
    // empty prefix.
    for (const char* Bad : {"10.0.0.0/33", "gw.local", "10.0.0.1/x", "::1/129", "10.0.0.0/"})
        EXPECT_FALSE(TAllowList::Parse(Bad)) << Bad;
}

TEST(FunctionRules, OnlyWhatSurelyReadsPassesReadOnly)
{
    const struct {
        TBytes Pdu;
        bool Reads;
        bool Broadcast;
    } Cases[] = {
        {{0x03, 0, 0, 0, 1}, true, false},
        {{0x04, 0, 0, 0, 1}, true, false},
        {{0x06, 0, 1, 0, 2}, false, true},
        {{0x10, 0, 1, 0, 1, 2, 0, 5}, false, true},
        {{0x17, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 1}, false, false},
        {{0x08, 0, 0, 0x12, 0x34}, true, false},   // return query data
        {{0x08, 0, 1, 0, 0}, false, false},        // restart communications
        {{0x08, 0, 4, 0, 0}, false, false},        // force listen only
        {{0x08, 0, 0x0A, 0, 0}, false, false},     // clear counters
        {{0x2B, 0x0E, 1, 0}, true, false},         // read device identification
        {{0x41, 1, 2}, false, false},              // custom: nobody knows
    };
    // Diagnostics (0x08) are judged by sub-function, so only return-query-data counts as a read.
    // Of these cases, only the single and multiple register writes may be broadcast. 0x17 also
    // reads, so it is not broadcastable.
    for (const auto& Case : Cases) {
        EXPECT_EQ(OnlyReads(Case.Pdu), Case.Reads) << int(Case.Pdu[0]);
        EXPECT_EQ(Broadcastable(Case.Pdu), Case.Broadcast) << int(Case.Pdu[0]);
    }
}

}  // namespace
}  // namespace zelvo
