// The link over TCP: endpoints and MBAP frames as values, then our client
// against scripted peers on loopback in each framing (replies cut into
// single bytes, glued together, under the wrong transaction id, late, never,
// cut by a reset, a peer that closes after every request, an endless
// stream), and our client against our server over each framing.

#include "client_fixture.h"

#include "modbus/buffer.h"
#include "modbus/mbap.h"
#include "modbus/server.h"
#include "modbus/tcp_endpoint.h"
#include "modbus/tcp_link.h"
#include "modbus/unique_fd.h"
#include "support/loopback.h"
#include "support/tcp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace rezidiz::test {
namespace {

using testsupport::Mbap;
using testsupport::TPeerSide;
using testsupport::TTcpPeer;
using TClock = std::chrono::steady_clock;

// Appends the CRC16 of the frame low byte first, as RTU frames carry it; the 260-byte buffer holds
// any frame built in this file, which are a few bytes long.
TFrameData WithCrc(TFrameData Frame)
{
    TModbusBuffer buffer(260);
    buffer.PutBlock(Frame.data(), static_cast<int32_t>(Frame.size()));
    const uint16_t crc = buffer.CRC16();
    Frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    Frame.push_back(static_cast<uint8_t>(crc >> 8));
    return Frame;
}

// Reads the first two bytes big-endian, so a request starting 12 34 gives 0x1234; it needs at
// least two bytes and means something only for MBAP requests, which is the only framing that calls
// it in RegisterReply.
uint16_t TransactionIdOf(const TFrameData& Request)
{
    return static_cast<uint16_t>(Request[0] << 8 | Request[1]);
}

// The reply of one register Value to a read of register 0 at address 1.
TFrameData RegisterReply(TTcpFraming Framing, const TFrameData& Request, uint16_t Value)
{
    // Function 03, byte count 2, then the value high byte first: Value 0x1234 gives 03 02 12 34.
    const TFrameData pdu{0x03, 0x02, static_cast<uint8_t>(Value >> 8), static_cast<uint8_t>(Value)};
    // Under MBAP the reply echoes the request's transaction id, so the client can match it; the
    // other framings carry no id.
    if (Framing == tfMBAP)
        return Mbap(TransactionIdOf(Request), 1, pdu);
    // RTU and ASCII both start with unit address 1 in front of the PDU.
    TFrameData frame{0x01};
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    if (Framing == tfRTU)
        return WithCrc(frame);
    // ASCII: ':', the bytes and their LRC in hexadecimal, CR LF.
    uint8_t sum = 0;
    // The LRC is the two's complement of the byte sum modulo 256, so all bytes including it sum to
    // zero: 01 03 02 12 34 sums to 0x4C and gives LRC 0xB4.
    for (const uint8_t byte : frame)
        sum = static_cast<uint8_t>(sum + byte);
    frame.push_back(static_cast<uint8_t>(-sum));
    const std::string text = ":" + ToHex(frame.data(), frame.size()) + "\r\n";
    // Spaces that ToHex may put between bytes are dropped so the ASCII frame is one run of hex
    // digits between ':' and CR LF.
    std::string digits;
    for (const char c : text)
        if (c != ' ')
            digits += c;
    return TFrameData(digits.begin(), digits.end());
}

// Port 502 is the default when none is given; an IPv6 host may come bare or in brackets; an empty
// host, port 0, a port above 65535, junk after the port or the bracket, and a space in the host
// are refused.
TEST(TcpEndpoint, ReadsWhatUsersWrite)
{
    struct TCase {
        const char* Text;
        std::optional<TTcpEndpoint> Expected;
    };
    const std::vector<TCase> cases = {
        {"10.0.0.5", TTcpEndpoint{"10.0.0.5", 502}},
        {"10.0.0.5:5020", TTcpEndpoint{"10.0.0.5", 5020}},
        {"gw.local:1", TTcpEndpoint{"gw.local", 1}},
        {"[::1]:502", TTcpEndpoint{"::1", 502}},
        {"[fe80::1]", TTcpEndpoint{"fe80::1", 502}},
        {"fe80::1", TTcpEndpoint{"fe80::1", 502}},
        {"", std::nullopt},
        {":502", std::nullopt},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:12x", std::nullopt},
        {"host:", std::nullopt},
        {"[::1]x", std::nullopt},
        {"a b:502", std::nullopt},
    };
    // Streaming the text names the failing case, since all cases share one EXPECT line.
    for (const TCase& c : cases)
        EXPECT_EQ(ParseTcpEndpoint(c.Text), c.Expected) << c.Text;
    // Text puts an IPv6 host back in brackets so its colons are not read as the port separator.
    EXPECT_EQ((TTcpEndpoint{"::1", 502}).Text(), "[::1]:502");
    EXPECT_EQ((TTcpEndpoint{"10.0.0.5", 502}).Text(), "10.0.0.5:502");
}

// The RTU frame carries CRC 84 0A; its MBAP form drops the CRC and prefixes id 0x1234, protocol 0
// and length 6, which counts the unit byte and the five PDU bytes.
TEST(Mbap, FramesTranslateBothWays)
{
    const TFrameData binary = Hex("01 03 00 00 00 01 84 0A");
    const TFrameData mbap = Hex("12 34 00 00 00 06 01 03 00 00 00 01");
    EXPECT_EQ(ToHex(BinaryToMbap(binary.data(), static_cast<int32_t>(binary.size()), 0x1234)), ToHex(mbap));
    // The MBAP frame has no CRC, so getting the full binary frame back means the CRC is computed
    // again on the way.
    EXPECT_EQ(ToHex(MbapToBinary(mbap.data())), ToHex(binary));
    const TMbapHeader header = ReadMbapHeader(mbap.data());
    EXPECT_EQ(header.TransactionId, 0x1234);
    EXPECT_EQ(header.ProtocolId, 0);
    EXPECT_EQ(header.Length, 6);
    EXPECT_EQ(header.Unit, 1);
    // Lengths from 2 to 254 are accepted; 1 and 255 mark the edges that are refused.
    EXPECT_FALSE(PlausibleMbapLength(1));
    EXPECT_TRUE(PlausibleMbapLength(2));
    EXPECT_TRUE(PlausibleMbapLength(254));
    EXPECT_FALSE(PlausibleMbapLength(255));
}

// Our client on a TCP line to Port.
struct TTcpClientLine {
    // Everything is configured before Open, the last step, so the link starts with the timeout,
    // retries and fatal handler already in place; with TimeoutMs 200 and Attempts 2 a silent peer
    // costs about 400 ms, as the timeout test checks.
    TTcpClientLine(TTcpFraming Framing, uint16_t Port, uint32_t TimeoutMs = 300, uint32_t Attempts = 1,
                   std::chrono::milliseconds RequestPause = 0ms)
    {
        TTcpLinkSettings settings;
        settings.Endpoint = {"127.0.0.1", Port};
        settings.Framing = Framing;
        settings.RequestPause = RequestPause;
        settings.ConnectTimeout = 2000ms;
        UseTcpLink(Connection, settings);
        Connection.SetReceiveTimeout(TimeoutMs);
        Connection.SetMaxRetries(Attempts);
        Connection.SetEarlyFrameEnd(true);
        // Records exceptions that end the connection's thread, so tests can assert that a hostile
        // peer never caused one.
        Connection.OnFatalThreadException = [this](TModbusConnection*, const std::exception& E) {
            Fatal.push_back(E.what());
        };
        Client.SetConnection(&Connection);
        Log.Attach(Client);
        Connection.Open();
    }

    // Close first, then ProcessMessages delivers events posted while closing while Log and Fatal
    // still exist.
    ~TTcpClientLine()
    {
        Connection.Close();
        ProcessMessages();
    }

    // Reads register 0 and waits for the outcome.
    std::string ReadOne(std::chrono::milliseconds Within = 5s)
    {
        // Counting lines before the request makes the wait end on the line this request adds, not
        // on an earlier one.
        const size_t before = Log.Lines.size();
        Client.ReadHoldingRegisters(0, 1);
        // The result of RunUntil is not checked; a missing outcome shows up as a line that does
        // not match.
        RunUntil([&] { return Log.Lines.size() > before; }, Within);
        return Log.Last();
    }

    std::vector<TServerReply> Outcomes() const
    {
        // The per-attempt replies of the newest transaction record, or none if nothing was
        // recorded.
        return Log.Infos.empty() ? std::vector<TServerReply>{} : Log.Infos.back().Outcomes;
    }

    // Connection is declared first so it is destroyed last, after Client and Log, which refer to
    // it.
    TModbusConnection Connection;
    TModbusClient Client;
    TEventLog Log;
    std::vector<std::string> Fatal;
};

// Each hostile-peer test runs once per framing: MBAP, RTU and ASCII.
class TcpHostilePeer : public ::testing::TestWithParam<TTcpFraming> {};

TEST_P(TcpHostilePeer, ARepliesCutIntoSingleBytesIsReadWhole)
{
    const TTcpFraming framing = GetParam();
    TTcpPeer peer([framing](TPeerSide& Side, const TFrameData& Request) {
        // The reply arrives one byte every 2 ms, so the client must gather it over many reads; the
        // second read shows the first left nothing behind.
        Side.SendPieces(RegisterReply(framing, Request, 0x1234), 1, 2ms);
    });
    TTcpClientLine line(framing, peer.Port());
    EXPECT_EQ(line.ReadOne(), "Normal HoldingRegistersRead 0 1 1234");
    EXPECT_EQ(line.ReadOne(), "Normal HoldingRegistersRead 0 1 1234");
}

TEST_P(TcpHostilePeer, AReplyGluedToTheNextOnesStartIsTakenAlone)
{
    const TTcpFraming framing = GetParam();
    TTcpPeer peer([framing](TPeerSide& Side, const TFrameData& Request) {
        TFrameData bytes = RegisterReply(framing, Request, 0x0042);
        const TFrameData next = RegisterReply(framing, Request, 0x0043);
        // The first four bytes of a second reply follow the whole first one in a single send,
        // leaving a stray partial frame in the stream.
        bytes.insert(bytes.end(), next.begin(), next.begin() + 4);
        Side.Send(bytes);
    });
    TTcpClientLine line(framing, peer.Port());
    EXPECT_EQ(line.ReadOne(), "Normal HoldingRegistersRead 0 1 0042");
    // The stray start is flushed before the next request.
    EXPECT_EQ(line.ReadOne(), "Normal HoldingRegistersRead 0 1 0042");
}

TEST_P(TcpHostilePeer, APeerThatNeverAnswersTimesOut)
{
    TTcpPeer peer([](TPeerSide&, const TFrameData&) {});
    // 200 ms timeout and 2 attempts: two silent attempts, each recorded as srNone, within about
    // 400 ms plus 1 s of slack.
    TTcpClientLine line(GetParam(), peer.Port(), 200, 2);
    const auto start = TClock::now();
    EXPECT_EQ(line.ReadOne(), "None HoldingRegistersRead 0 1 0000");
    EXPECT_LT(TClock::now() - start, 400ms + 1s);
    EXPECT_EQ(line.Outcomes(), (std::vector<TServerReply>{srNone, srNone}));
}

TEST_P(TcpHostilePeer, AResetMidReplyEndsTheAttemptAndTheNextRequestConnectsAgain)
{
    const TTcpFraming framing = GetParam();
    std::atomic<int> requests{0};
    TTcpPeer peer([&, framing](TPeerSide& Side, const TFrameData& Request) {
        const TFrameData reply = RegisterReply(framing, Request, 7);
        // Only the first request gets three bytes of its reply followed by a reset; each later one
        // gets the whole reply.
        if (requests++ == 0) {
            Side.Send(TFrameData(reply.begin(), reply.begin() + 3));
            Side.Reset();
            return;
        }
        Side.Send(reply);
    });
    TTcpClientLine line(framing, peer.Port());
    // rfind at position 0 tests for a prefix: the outcome must not start with "Normal".
    EXPECT_NE(line.ReadOne().rfind("Normal", 0), 0u);
    EXPECT_EQ(line.ReadOne(), "Normal HoldingRegistersRead 0 1 0007");
    // Two connections show the second request opened a new connection instead of failing on the
    // dead socket.
    EXPECT_EQ(peer.Connections(), 2);
    EXPECT_TRUE(line.Fatal.empty());
    EXPECT_TRUE(line.Connection.Active());
}

TEST_P(TcpHostilePeer, APeerThatClosesAfterEveryRequestIsConnectedAgainEachTime)
{
    const TTcpFraming framing = GetParam();
    TTcpPeer peer([framing](TPeerSide& Side, const TFrameData& Request) {
        Side.Send(RegisterReply(framing, Request, 9));
        Side.Close();
    });
    TTcpClientLine line(framing, peer.Port());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(line.ReadOne(), "Normal HoldingRegistersRead 0 1 0009") << i;
    // One connection per request, since the peer closes after each reply.
    EXPECT_EQ(peer.Connections(), 3);
}

TEST_P(TcpHostilePeer, AnEndlessStreamEndsTheAttemptInTime)
{
    TTcpPeer peer([](TPeerSide& Side, const TFrameData&) {
        // 100 pieces of 400 bytes, 1 ms apart, which never form a frame; the attempt must end near
        // its 200 ms timeout instead of reading on.
        Side.SendPieces(TFrameData(40000, 0x5A), 400, 1ms);
    });
    TTcpClientLine line(GetParam(), peer.Port(), 200);
    const auto start = TClock::now();
    const std::string outcome = line.ReadOne();
    EXPECT_NE(outcome.rfind("Normal", 0), 0u) << outcome;
    EXPECT_LT(TClock::now() - start, 200ms + 1s);
    EXPECT_TRUE(line.Connection.Active());
}

TEST_P(TcpHostilePeer, ALateReplyIsFlushedBeforeTheNextRequest)
{
    const TTcpFraming framing = GetParam();
    std::atomic<int> requests{0};
    TTcpPeer peer([&, framing](TPeerSide& Side, const TFrameData& Request) {
        // The first reply comes 250 ms after the request, past the 150 ms timeout.
        if (requests++ == 0) {
            std::this_thread::sleep_for(250ms);
            Side.Send(RegisterReply(framing, Request, 1));
            return;
        }
        Side.Send(RegisterReply(framing, Request, 2));
    });
    TTcpClientLine line(framing, peer.Port(), 150);
    EXPECT_EQ(line.ReadOne(), "None HoldingRegistersRead 0 1 0000");
    // At the timeout the reply has not yet arrived, so nothing is counted late.
    EXPECT_EQ(line.Log.Infos.back().LateDropped, 0u);
    // Waiting 250 ms more makes sure the late reply sits in the socket before the next request.
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(line.ReadOne(), "Normal HoldingRegistersRead 0 1 0002");
    // Dropped, and told: the counters count it as late.
    EXPECT_EQ(line.Log.Infos.back().LateDropped, 1u);
}

// A slow device server gets the pause between one exchange and the next
// request over RTU and ASCII; Modbus TCP keeps no pause and no silence.
TEST_P(TcpHostilePeer, TheRequestPauseHoldsOnlyTheNextRequestOfAStreamOfFrames)
{
    const TTcpFraming framing = GetParam();
    constexpr auto Pause = 300ms;
    std::mutex lock;
    std::vector<TClock::time_point> arrived;
    TTcpPeer peer([&, framing](TPeerSide& Side, const TFrameData& Request) {
        {
            const std::lock_guard guard(lock);
            arrived.push_back(TClock::now());
        }
        Side.Send(RegisterReply(framing, Request, 7));
    });
    // 1 s timeout and a 300 ms pause between exchanges.
    TTcpClientLine line(framing, peer.Port(), 1000, 1, Pause);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(line.ReadOne(), "Normal HoldingRegistersRead 0 1 0007");
    const std::lock_guard guard(lock);
    ASSERT_EQ(arrived.size(), 3u);
    // Gaps between arrivals at the peer: under MBAP each must be below the pause; otherwise at
    // least the pause, less 5 ms for timer granularity.
    for (size_t i = 1; i < arrived.size(); ++i) {
        const auto Gap = arrived[i] - arrived[i - 1];
        if (framing == tfMBAP)
            EXPECT_LT(Gap, Pause) << i;
        else
            EXPECT_GE(Gap, Pause - 5ms) << i;
    }
}

// The framing's name becomes the test suffix, so a failure names the framing.
INSTANTIATE_TEST_SUITE_P(Framings, TcpHostilePeer, ::testing::Values(tfMBAP, tfRTU, tfASCII),
                         [](const auto& Info) { return std::string(TcpFramingName(Info.param)); });

TEST(TcpMbap, AReplyUnderAnotherTransactionIdIsNeverTaken)
{
    TTcpPeer peer([](TPeerSide& Side, const TFrameData& Request) {
        // The reply echoes the request's id plus one, which never matches.
        Side.Send(Mbap(static_cast<uint16_t>(TransactionIdOf(Request) + 1), 1, Hex("03 02 00 01")));
    });
    TTcpClientLine line(tfMBAP, peer.Port(), 200);
    const auto start = TClock::now();
    EXPECT_EQ(line.ReadOne(), "None HoldingRegistersRead 0 1 0000");
    // The client keeps waiting for the right id until the 200 ms timeout, allowing 10 ms for timer
    // granularity, and records the stray reply as srUnmatchedReply before the final srNone.
    EXPECT_GE(TClock::now() - start, 190ms);
    EXPECT_EQ(line.Outcomes(), (std::vector<TServerReply>{srUnmatchedReply, srNone}));
}

TEST(TcpMbap, ALateReplyGluedToTheRightOneInOneSegmentIsDropped)
{
    std::atomic<int> requests{0};
    uint16_t first = 0;
    TTcpPeer peer([&](TPeerSide& Side, const TFrameData& Request) {
        // The first request gets no answer and its id is kept; the second gets the first's stale
        // reply followed by its own, in one send.
        if (requests++ == 0) {
            first = TransactionIdOf(Request);
            return;
        }
        TFrameData both = Mbap(first, 1, Hex("03 02 00 01"));
        const TFrameData right = Mbap(TransactionIdOf(Request), 1, Hex("03 02 00 02"));
        both.insert(both.end(), right.begin(), right.end());
        Side.Send(both);
    });
    TTcpClientLine line(tfMBAP, peer.Port(), 200, 2);
    EXPECT_EQ(line.ReadOne(), "Normal HoldingRegistersRead 0 1 0002");
    // The first attempt times out, then the stale frame is refused by its id and the right one
    // taken from the same read.
    EXPECT_EQ(line.Outcomes(), (std::vector<TServerReply>{srNone, srUnmatchedReply, srNormalReply}));
}

TEST(TcpMbap, AWrongUnitOrProtocolIsNoReply)
{
    // One case answers from unit 2; the other keeps unit 1 and sets the protocol id to 1, which
    // must be 0 in MBAP.
    for (const bool wrongUnit : {true, false}) {
        TTcpPeer peer([wrongUnit](TPeerSide& Side, const TFrameData& Request) {
            TFrameData reply = Mbap(TransactionIdOf(Request), wrongUnit ? 2 : 1, Hex("03 02 00 01"));
            // Byte 3 is the low byte of the MBAP protocol id.
            if (!wrongUnit)
                reply[3] = 1;
            Side.Send(reply);
        });
        TTcpClientLine line(tfMBAP, peer.Port(), 150);
        EXPECT_EQ(line.ReadOne(), "None HoldingRegistersRead 0 1 0000") << wrongUnit;
    }
}

// The descriptor of this process's TCP socket connected to Port on
// loopback, or -1.
int SocketConnectedTo(uint16_t Port)
{
    // Sockets only answer getpeername, so other descriptors are skipped; the peer's sockets in
    // this process do not match, since its listening socket has no peer and its accepted socket's
    // peer port is the client's.
    for (const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(Entry.path().filename().c_str());
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == Port)
            return fd;
    }
    return -1;
}

int SocketOption(int Socket, int Level, int Name)
{
    int value = -1;
    socklen_t size = sizeof value;
    // Returns -1 if the option cannot be read.
    return ::getsockopt(Socket, Level, Name, &value, &size) == 0 ? value : -1;
}

// A request goes out at once (no Nagle delay behind a small frame), and an
// idle connection is probed, so that a peer gone without a word (a device
// server switched off) is found within half a minute, not hours.
TEST(TcpLine, TheSocketSendsAtOnceAndProbesAnIdlePeer)
{
    TTcpPeer peer([](TPeerSide& Side, const TFrameData& Request) { Side.Send(RegisterReply(tfMBAP, Request, 1)); });
    TTcpClientLine line(tfMBAP, peer.Port());
    ASSERT_EQ(line.ReadOne(), "Normal HoldingRegistersRead 0 1 0001");
    const int socket = SocketConnectedTo(peer.Port());
    ASSERT_GE(socket, 0);
    // TCP_NODELAY at 1 turns Nagle off.
    EXPECT_EQ(SocketOption(socket, IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(SocketOption(socket, SOL_SOCKET, SO_KEEPALIVE), 1);
    const int idle = SocketOption(socket, IPPROTO_TCP, TCP_KEEPIDLE);
    const int interval = SocketOption(socket, IPPROTO_TCP, TCP_KEEPINTVL);
    const int probes = SocketOption(socket, IPPROTO_TCP, TCP_KEEPCNT);
    EXPECT_GT(idle, 0);
    // In seconds: idle time before the first probe plus interval times probe count bounds how long
    // a silent dead peer goes unseen, e.g. 10 + 5 × 4 = 30.
    EXPECT_LE(idle + interval * probes, 30);
}

TEST(TcpLine, ARefusedConnectionSaysWhereAndWhy)
{
    // Nothing listens on this port, so loopback refuses at once; the error keeps
    // errc::connection_refused and names the host and port.
    const uint16_t port = testsupport::UnusedTcpPort();
    TModbusConnection connection;
    UseTcpLink(connection, TcpLink({"127.0.0.1", port}, tfMBAP));
    const auto start = TClock::now();
    try {
        connection.Open();
        FAIL() << "opened";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::connection_refused);
        EXPECT_NE(std::string(e.what()).find("Could not connect to 127.0.0.1:" + std::to_string(port)),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(connection.Active());
    EXPECT_LT(TClock::now() - start, 1s);
}

TEST(TcpLine, AnUnknownHostSaysWhereAndWhy)
{
    TModbusConnection connection;
    // The reserved .invalid domain never resolves; any exception type is accepted, only the
    // message is checked.
    UseTcpLink(connection, TcpLink({"no-such-host.invalid", 502}, tfMBAP));
    try {
        connection.Open();
        FAIL() << "opened";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Could not connect to no-such-host.invalid:502"), std::string::npos)
            << e.what();
    }
}

TEST(TcpLine, AMonitorWhosePeerGoesEndsWithTheHostAndPort)
{
    TTcpPeer peer([](TPeerSide&, const TFrameData&) {});
    TModbusConnection connection;
    std::vector<std::string> fatal;
    connection.OnFatalThreadException = [&](TModbusConnection*, const std::exception& E) {
        fatal.push_back(E.what());
    };
    connection.SetConnectionMode(cmMonitor);
    // Monitor mode with no requests; losing the peer must end the connection by itself.
    UseTcpLink(connection, TcpLink({"127.0.0.1", peer.Port()}, tfRTU));
    connection.Open();
    // Waiting for the connection first means the peer stops while it is live.
    ASSERT_TRUE(RunUntil([&] { return peer.Connections() == 1; }, 2s));
    peer.Stop();
    ASSERT_TRUE(RunUntil([&] { return !connection.Active(); }, 5s));
    ASSERT_EQ(fatal.size(), 1u);
    // Exactly one fatal exception, naming the host and port that were lost.
    EXPECT_NE(fatal[0].find("Connection to 127.0.0.1:" + std::to_string(peer.Port())), std::string::npos)
        << fatal[0];
}

// Our server on a TCP line with a small memory of registers and coils.
struct TTcpServerLine {
    // Port 0 lets the system choose a free port; OnListening records the real one, and the tests
    // expect it set once the constructor returns.
    explicit TTcpServerLine(TTcpFraming Framing)
    {
        TTcpLinkSettings settings;
        settings.Endpoint = {"127.0.0.1", 0};
        settings.Framing = Framing;
        settings.OnListening = [this](const TTcpEndpoint& At) { Port = At.Port; };
        UseTcpLink(Connection, settings);
        Connection.SetConnectionMode(cmServer);
        Connection.SetEarlyFrameEnd(true);
        Server.SetAddress(1);
        // Every command and item is allowed, so only the server's own handling decides the
        // replies.
        Server.OnAcceptCommand = [](TModbusServer*, uint8_t, bool& Accept) { Accept = true; };
        Server.OnCanReadHoldingRegister = [](TModbusServer*, uint16_t, bool& Allow) { Allow = true; };
        Server.OnCanReadInputRegister = [](TModbusServer*, uint16_t, bool& Allow) { Allow = true; };
        Server.OnCanReadCoil = [](TModbusServer*, uint16_t, bool& Allow) { Allow = true; };
        Server.OnCanReadDiscreteInput = [](TModbusServer*, uint16_t, bool& Allow) { Allow = true; };
        Server.OnCanWriteCoil = [](TModbusServer*, uint16_t, bool, TItemWriteStatus& Status) {
            Status = iwsAllowWrite;
        };
        Server.OnCanWriteHoldingRegister = [](TModbusServer*, uint16_t, uint16_t, TItemWriteStatus& Status) {
            Status = iwsAllowWrite;
        };
        // operator[] returns 0 for an address never written, inserting it.
        Server.OnGetHoldingRegisterValue = [this](TModbusServer*, uint16_t At, uint16_t& V) { V = Registers[At]; };
        // Input registers read as their address plus 100, discrete inputs as true at odd
        // addresses.
        Server.OnGetInputRegisterValue = [](TModbusServer*, uint16_t At, uint16_t& V) { V = static_cast<uint16_t>(At + 100); };
        Server.OnGetCoilValue = [this](TModbusServer*, uint16_t At, bool& V) { V = Coils[At]; };
        Server.OnGetDiscreteInputValue = [](TModbusServer*, uint16_t At, bool& V) { V = At % 2 == 1; };
        Server.OnSetHoldingRegisterValue = [this](TModbusServer*, uint16_t At, uint16_t V) { Registers[At] = V; };
        Server.OnSetCoilValue = [this](TModbusServer*, uint16_t At, bool V) { Coils[At] = V; };
        Server.SetConnection(&Connection);
        Connection.Open();
    }

    ~TTcpServerLine()
    {
        Connection.Close();
        ProcessMessages();
    }

    // Connection is declared first, so Server, which refers to it, is destroyed before it.
    TModbusConnection Connection;
    TModbusServer Server;
    uint16_t Port = 0;
    std::map<uint16_t, uint16_t> Registers;
    std::map<uint16_t, bool> Coils;
};

class TcpOurServer : public ::testing::TestWithParam<TTcpFraming> {};

TEST_P(TcpOurServer, EveryFunctionItKnowsWorks)
{
    TTcpServerLine server(GetParam());
    ASSERT_NE(server.Port, 0);
    TTcpClientLine line(GetParam(), server.Port, 1000);
    // Same wait as ReadOne, for any request.
    const auto run = [&](const std::function<void()>& Request) {
        const size_t before = line.Log.Lines.size();
        Request();
        RunUntil([&] { return line.Log.Lines.size() > before; }, 5s);
        return line.Log.Last();
    };
    EXPECT_EQ(run([&] { line.Client.WriteSingleRegister(5, 0xBEEF); }), "Normal SingleRegisterWrite 5 BEEF");
    EXPECT_EQ(run([&] { line.Client.WriteMultipleRegisters(6, {1, 2}); }), "Normal MultipleRegistersWrite 6 2 0001 0002");
    // Registers 5 to 7 hold what the two writes above left: BEEF, 1 and 2.
    EXPECT_EQ(run([&] { line.Client.ReadHoldingRegisters(5, 3); }), "Normal HoldingRegistersRead 5 3 BEEF 0001 0002");
    // Addresses 1 and 2 read 101 and 102, which are 0x65 and 0x66.
    EXPECT_EQ(run([&] { line.Client.ReadInputRegisters(1, 2); }), "Normal InputRegistersRead 1 2 0065 0066");
    EXPECT_EQ(run([&] { line.Client.WriteSingleCoil(3, true); }), "Normal SingleCoilWrite 3 1");
    EXPECT_EQ(run([&] { line.Client.WriteMultipleCoils(4, {true, false, true}); }),
              "Normal MultipleCoilsWrite 4 3 101");
    // Coils 2 to 6: 2 was never written (0), 3 was set above, and 4 to 6 hold 1 0 1, giving 01101.
    EXPECT_EQ(run([&] { line.Client.ReadCoils(2, 5); }), "Normal CoilsRead 2 5 01101");
    // Addresses 0 to 3 read true at odd addresses: 0101.
    EXPECT_EQ(run([&] { line.Client.ReadDiscreteInputs(0, 4); }), "Normal DiscreteInputsRead 0 4 0101");
    // A request our server does not serve gets its exception, over TCP too.
    EXPECT_EQ(run([&] { line.Client.ReadExceptionStatus(); }).rfind("Exception", 0), 0u);
}

TEST_P(TcpOurServer, TwoClientsAreServedAndOneSendingRubbishIsDroppedAlone)
{
    TTcpServerLine server(GetParam());
    server.Registers[0] = 0x0101;
    TTcpClientLine first(GetParam(), server.Port);
    TTcpClientLine second(GetParam(), server.Port);
    EXPECT_EQ(first.ReadOne(), "Normal HoldingRegistersRead 0 1 0101");
    EXPECT_EQ(second.ReadOne(), "Normal HoldingRegistersRead 0 1 0101");
    // A third client whose stream is out of step from the start.
    {
        const TUniqueFd rubbish = testsupport::ConnectLoopback(server.Port);
        ASSERT_TRUE(rubbish.Valid());
        // 300 bytes of 0xFF, which form no valid frame in any framing.
        const TFrameData bytes(300, 0xFF);
        ::send(rubbish.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // RunUntil with a condition that is never met pumps events for 200 ms; leaving the block
        // closes the socket.
        RunUntil([] { return false; }, 200ms);
    }
    EXPECT_EQ(first.ReadOne(), "Normal HoldingRegistersRead 0 1 0101");
    EXPECT_TRUE(server.Connection.Active());
}

INSTANTIATE_TEST_SUITE_P(Framings, TcpOurServer, ::testing::Values(tfMBAP, tfRTU, tfASCII),
                         [](const auto& Info) { return std::string(TcpFramingName(Info.param)); });

}  // namespace
}  // namespace rezidiz::test
