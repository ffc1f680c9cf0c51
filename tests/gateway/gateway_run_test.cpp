// `zelvo-modbus gateway` as users run it: a separate process in front of the
// simulated gas monitor on a pseudo-terminal, with bare Modbus TCP clients on
// loopback that see every byte the gateway sends them.

#include "support/gateway_process.h"
#include "support/child_process.h"
#include "support/mbap_client.h"
#include "support/program_run.h"
#include "support/simulator_process.h"
#include "support/temp_dir.h"
#include "support/uart_relay.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using testsupport::TGatewayProcess;
using testsupport::TMbapClient;
using testsupport::TSimulatorProcess;
using TBytes = std::vector<uint8_t>;
using TClock = std::chrono::steady_clock;

const TBytes ReadImage{0x03, 0x00, 0x00, 0x00, 0x64};
// Function 3 for one register at address 0x5A = 90. The reply PDU is 4 bytes.
const TBytes ReadRegister90{0x03, 0x00, 0x5A, 0x00, 0x01};

// A Modbus exception PDU: the function code with its high bit set, then the exception code.
TBytes Exception(uint8_t Function, uint8_t Code)
{
    return {static_cast<uint8_t>(Function | 0x80), Code};
}

// Gateway arguments for the simulator's port with a 300 ms line timeout. Extra options from More
// come after them.
std::vector<std::string> Line(const TSimulatorProcess& Simulator, std::vector<std::string> More = {})
{
    std::vector<std::string> Args{"--port", Simulator.Path(), "--timeout", "300"};
    Args.insert(Args.end(), More.begin(), More.end());
    return Args;
}

// Gateway.Report() is parsed as JSON, so tests that use it pass --json.
nlohmann::json Figures(TGatewayProcess& Gateway)
{
    return nlohmann::json::parse(Gateway.Report());
}

// Four clients run 40 pipelined rounds each. Every reply must come back to its own connection, in
// order and under its own transaction id.
TEST(GatewayRun, EachClientGetsTheRepliesToItsOwnRequestsUnderItsOwnTransactionIds)
{
    TSimulatorProcess Simulator;
    TGatewayProcess Gateway(Line(Simulator, {"--json"}));
    constexpr int Clients = 4;
    constexpr int Rounds = 40;
    std::vector<std::string> Faults(Clients);
    std::vector<std::thread> Threads;
    for (int c = 0; c < Clients; ++c)
        Threads.emplace_back([&, c] {
            TMbapClient Client(Gateway.Port());
            for (int i = 0; i < Rounds; ++i) {
                // Pipelined: two requests out before the first reply.
                const auto Tid = static_cast<uint16_t>(c * 1000 + 2 * i);
                Client.Send(Tid, 3, ReadImage);
                Client.Send(static_cast<uint16_t>(Tid + 1), 3, ReadRegister90);
                const auto First = Client.Receive(5s);
                const auto Second = Client.Receive(5s);
                // 202 bytes is function, byte count and 100 registers. The register-90 reply must
                // carry 96 in its low byte, as the simulator gives it.
                if (!First || !Second || First->TransactionId != Tid || First->Unit != 3 ||
                    First->Pdu.size() != 202 || Second->TransactionId != Tid + 1 || Second->Pdu.size() != 4 ||
                    Second->Pdu[3] != 96) {
                    // Only the first failing round is recorded, and the thread stops. The checks
                    // run on the main thread after join.
                    Faults[size_t(c)] = "round " + std::to_string(i);
                    return;
                }
            }
        });
    for (std::thread& Thread : Threads)
        Thread.join();
    for (int c = 0; c < Clients; ++c)
        EXPECT_EQ(Faults[size_t(c)], "") << "client " << c;
    const nlohmann::json Report = Figures(Gateway);
    ASSERT_EQ(Report["clients"].size(), size_t(Clients));
    for (const auto& Client : Report["clients"]) {
        EXPECT_EQ(Client["requests"], 2 * Rounds);
        EXPECT_EQ(Client["replies"], 2 * Rounds);
        // Each request is 12 bytes: a 7-byte header and a 5-byte PDU, two per round, so 40*2*12 =
        // 960.
        EXPECT_EQ(Client["bytesIn"], Rounds * 2 * 12);
    }
    // 4 clients * 40 rounds * 2 requests = 320, all answered normally by the device.
    EXPECT_EQ(Report["line"]["counters"]["normal"], Clients * Rounds * 2);
}

TEST(GatewayRun, AnswersForFaultsAsModbusSaysAGatewayShould)
{
    TSimulatorProcess Simulator;
    // Under --read-only, the write and the custom code are refused by the gateway with 0x01 and
    // never reach the line.
    TGatewayProcess Gateway(Line(Simulator, {"--read-only", "--json"}));
    TMbapClient Client(Gateway.Port());
    const struct {
        const char* Name;
        uint8_t Unit;
        TBytes Pdu;
        TBytes Expected;
    } Cases[] = {
        {"no device at unit 9", 9, ReadImage, Exception(0x03, 0x0B)},
        {"a write under read-only", 3, {0x06, 0x00, 0x01, 0x00, 0x07}, Exception(0x06, 0x01)},
        {"a custom code under read-only", 3, {0x41, 0x00}, Exception(0x41, 0x01)},
        {"a read of unit 0", 0, ReadImage, Exception(0x03, 0x0A)},
        {"the device's own exception", 3, {0x03, 0x00, 0x00, 0x00, 0x7E}, Exception(0x03, 0x03)},
    };
    // Ids start at 101 (pre-increment) so each case's reply can be told apart.
    uint16_t Tid = 100;
    for (const auto& Case : Cases) {
        const auto Reply = Client.Ask(++Tid, Case.Unit, Case.Pdu);
        ASSERT_TRUE(Reply) << Case.Name;
        EXPECT_EQ(Reply->TransactionId, Tid) << Case.Name;
        EXPECT_EQ(Reply->Unit, Case.Unit) << Case.Name;
        EXPECT_EQ(Reply->Pdu, Case.Expected) << Case.Name;
    }
    const nlohmann::json Report = Figures(Gateway);
    // The two 0x01 refusals are the write and the custom code. The single timeout is the read of
    // unit 9.
    EXPECT_EQ(Report["clients"][0]["exceptionsByCode"]["0x01"], 2);
    EXPECT_EQ(Report["clients"][0]["timeouts"], 1);
    // Only the read of unit 9 and the device's exception went to the line.
    EXPECT_EQ(Report["line"]["counters"]["timeouts"], 1);
    EXPECT_EQ(Report["line"]["counters"]["exceptions"], 1);
    EXPECT_EQ(Report["line"]["counters"]["writes"], 0);
}

TEST(GatewayRun, ARequestThatWaitedPastItsDeadlineIsAnswered0x0BThenWithoutTheLine)
{
    TSimulatorProcess Simulator;
    // The request deadline of 450 ms is longer than one 300 ms line timeout but shorter than two.
    TGatewayProcess Gateway(Line(Simulator, {"--request-timeout", "450", "--json"}));
    TMbapClient Client(Gateway.Port());
    // Nobody answers at unit 9: each read holds the line for its 300 ms
    // timeout. The second has waited about 300 ms when its turn comes and
    // goes to the line; the third's deadline passes while the second holds
    // the line, and it is answered then.
    for (uint16_t Tid = 1; Tid <= 3; ++Tid)
        Client.Send(Tid, 9, ReadRegister90);
    std::vector<uint16_t> Order;
    for (int Reply = 0; Reply < 3; ++Reply) {
        const auto Answer = Client.Receive(5s);
        ASSERT_TRUE(Answer) << Reply;
        EXPECT_EQ(Answer->Pdu, Exception(0x03, 0x0B)) << Answer->TransactionId;
        Order.push_back(Answer->TransactionId);
    }
    // Id 3 is answered before 2: its deadline passed while 2 held the line, so it was answered
    // without the line.
    EXPECT_EQ(Order, (std::vector<uint16_t>{1, 3, 2}));
    const nlohmann::json Report = Figures(Gateway);
    // Only two requests reached the line, yet the client saw three 0x0B answers.
    EXPECT_EQ(Report["line"]["counters"]["requests"], 2) << "the third never reached the line";
    EXPECT_EQ(Report["clients"][0]["exceptionsByCode"]["0x0B"], 3);
}

TEST(GatewayRun, AClientThatMisbehavesIsClosedAloneAndTheOthersGoOn)
{
    TSimulatorProcess Simulator;
    TGatewayProcess Gateway(Line(Simulator, {"--json"}));
    TMbapClient Good(Gateway.Port());
    ASSERT_TRUE(Good.Ask(1, 3, ReadRegister90));

    // 33 clients against the limit of 32: Good and 31 more are in.
    std::vector<std::unique_ptr<TMbapClient>> More;
    for (int c = 0; c < 31; ++c)
        More.push_back(std::make_unique<TMbapClient>(Gateway.Port()));
    // The last extra client is asked only once it has connected, so by then all 32 are in before
    // the 33rd connects.
    ASSERT_TRUE(More.back()->Ask(1, 3, ReadRegister90));  // taken in, all of them
    TMbapClient OneTooMany(Gateway.Port());
    EXPECT_TRUE(OneTooMany.Closed(5s)) << "the 33rd client";
    // The refusal did not disturb the clients already in. Clearing More then closes them and frees
    // their places.
    EXPECT_TRUE(More.front()->Ask(1, 3, ReadRegister90));
    More.clear();

    TMbapClient Malformed(Gateway.Port());
    // A 12-byte frame whose protocol id field is 0x0007. The gateway must close this connection
    // alone.
    Malformed.SendBytes({0x00, 0x01, 0x00, 0x07, 0x00, 0x06, 0x03, 0x03, 0x00, 0x00, 0x00, 0x01});
    EXPECT_TRUE(Malformed.Closed(5s)) << "protocol id 7";

    TMbapClient Leaving(Gateway.Port());
    Leaving.Send(1, 3, ReadImage);
    // The reply to this ReadImage has no one to go to. Good's next ask must still get its own id
    // 2, not that reply.
    Leaving.Close();  // gone while its request is on the line

    const auto Reply = Good.Ask(2, 3, ReadRegister90);
    ASSERT_TRUE(Reply);
    EXPECT_EQ(Reply->TransactionId, 2);
    const nlohmann::json Report = Figures(Gateway);
    // Only the 33rd client counts as refused. Only the malformed header counts as dropped; the
    // client that left does not.
    EXPECT_EQ(Report["refused"], 1);
    EXPECT_EQ(Report["dropped"], 1);  // the malformed header
}

TEST(GatewayRun, OnlyClientsOfTheAllowedNetworksAreServed)
{
    TSimulatorProcess Simulator;
    const struct {
        const char* Allow;
        bool Served;
    } Cases[] = {{"10.0.0.0/8,192.168.1.20", false}, {"10.0.0.0/8,127.0.0.0/8", true}, {"127.0.0.1", true}};
    for (const auto& Case : Cases) {
        TGatewayProcess Gateway(Line(Simulator, {"--allow", Case.Allow}));
        TMbapClient Client(Gateway.Port());
        // With loopback not allowed, the 2 s ask gets nothing. Closed(0ms) then checks at once
        // that the connection was ended and not just ignored.
        const auto Reply = Client.Ask(1, 3, ReadRegister90, 2s);
        EXPECT_EQ(Reply.has_value(), Case.Served) << Case.Allow;
        EXPECT_EQ(Client.Closed(0ms), !Case.Served) << Case.Allow;
    }
}

TEST(GatewayRun, AClientThatLeavesMakesRoomAtOnceForTheNextAtTheLimit)
{
    TSimulatorProcess Simulator;
    // With a limit of 2, Staying holds one place. Each new Coming connection can only be taken if
    // the close of the one before it is counted first.
    TGatewayProcess Gateway(Line(Simulator, {"--max-clients", "2"}));
    TMbapClient Staying(Gateway.Port());
    ASSERT_TRUE(Staying.Ask(1, 3, ReadRegister90));
    // A client that connects again: it closes and connects at once, so
    // the gateway hears both together.
    auto Coming = std::make_unique<TMbapClient>(Gateway.Port());
    // A failed ask in any of the 20 rounds means the reconnect was refused while the old
    // connection still held its place.
    for (uint16_t Round = 1; Round <= 20; ++Round) {
        ASSERT_TRUE(Coming->Ask(Round, 3, ReadRegister90)) << "round " << Round;
        Coming.reset();
        Coming = std::make_unique<TMbapClient>(Gateway.Port());
    }
}

TEST(GatewayRun, AnIdleClientIsClosedWhileOneThatKeepsAskingStays)
{
    TSimulatorProcess Simulator;
    TGatewayProcess Gateway(Line(Simulator, {"--idle-timeout", "1s"}));
    TMbapClient Busy(Gateway.Port());
    TMbapClient Idle(Gateway.Port());
    // Busy asks every 200 ms for 2.5 s, well within the 1 s idle limit. Idle never sends, so by
    // the end it has been idle past that limit.
    const auto Until = TClock::now() + 2500ms;
    while (TClock::now() < Until) {
        ASSERT_TRUE(Busy.Ask(1, 3, ReadRegister90));
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(Idle.Closed(1s));
    EXPECT_FALSE(Busy.Closed(0ms));
}

TEST(GatewayRun, AClientThatNeverReadsItsRepliesCannotHoldUpTheOthers)
{
    TSimulatorProcess Simulator;
    TGatewayProcess Gateway(Line(Simulator));
    TMbapClient Flood(Gateway.Port());
    TMbapClient Polite(Gateway.Port());
    std::atomic<bool> Stop{false};
    // Sends reads without ever receiving, so its replies pile up on its connection and its
    // requests keep filling its queue.
    std::thread Flooding([&] {
        uint16_t Tid = 0;
        while (!Stop)
            Flood.Send(++Tid, 3, ReadImage);
    });
    // Each of its reads waits at most for one of the flood's in the turn.
    for (uint16_t Tid = 1; Tid <= 20; ++Tid) {
        // The 3 s allowance per reply holds only if the round-robin turn keeps Flood to one
        // request ahead of each of Polite's.
        const auto Reply = Polite.Ask(Tid, 3, ReadRegister90, 3s);
        ASSERT_TRUE(Reply) << Tid;
        EXPECT_EQ(Reply->TransactionId, Tid);
    }
    Stop = true;
    Flooding.join();
}

TEST(GatewayRun, TheToolReadsTheDeviceThroughItAndTheTraceNamesTheClient)
{
    TSimulatorProcess Simulator;
    TGatewayProcess Gateway(Line(Simulator, {"--trace"}));
    // The tool is pointed at the gateway over TCP for device address 3 with --json. Its stdout
    // must parse and report address 3.
    const auto Read = testsupport::RunProgram(testsupport::BuiltProgram("src/cli/zelvo-modbus"),
                                              {"device", "--tcp", "127.0.0.1:" + std::to_string(Gateway.Port()),
                                               "--address", "3", "--json"});
    ASSERT_EQ(Read.ExitCode, 0) << Read.Err;
    const nlohmann::json State = nlohmann::json::parse(Read.Out);
    EXPECT_EQ(State["address"], 3);
    std::string Traced;
    // Stderr lines are scanned for up to 5 s each, looking for the trace line naming the loopback
    // client.
    while (const auto Line = Gateway.Program().ReadLine(5s, testsupport::TStream::Err)) {
        if (Line->find(" for 127.0.0.1:") != std::string::npos) {
            Traced = *Line;
            break;
        }
    }
    EXPECT_NE(Traced.find("addr 3"), std::string::npos) << Traced;
}

TEST(GatewayRun, ALostLineIsAnswered0x0AAtOnceAndServedAgainWhenItIsBack)
{
    TTempDir Dir;
    const std::string Link = (Dir.Path() / "line").string();
    auto Simulator = std::make_unique<TSimulatorProcess>(std::vector<std::string>{"--link", Link});
    // The gateway opens the line through the simulator's link path, so the line can vanish and
    // come back at the same path.
    TGatewayProcess Gateway({"--port", Link, "--timeout", "300"});
    TMbapClient Client(Gateway.Port());
    ASSERT_EQ(Client.Ask(1, 3, ReadRegister90)->Pdu.size(), 4u);
    Simulator.reset();  // the adapter is gone
    // Gives the gateway time to notice the line is gone before the next request.
    std::this_thread::sleep_for(300ms);
    const auto Asked = TClock::now();
    const auto Down = Client.Ask(2, 3, ReadRegister90);
    ASSERT_TRUE(Down);
    EXPECT_EQ(Down->Pdu, Exception(0x03, 0x0A));
    // 250 ms is below the 300 ms line timeout, so the 0x0A answer came from knowing the line is
    // down, not from a timeout.
    EXPECT_LT(TClock::now() - Asked, 250ms) << "without waiting for a timeout";

    Simulator = std::make_unique<TSimulatorProcess>(std::vector<std::string>{"--link", Link});
    std::optional<testsupport::TMbapReply> Back;
    // Retries every 200 ms, up to 97 times, until a 4-byte register reply shows the line was
    // opened again. Answers given meanwhile may be exceptions.
    for (uint16_t Tid = 3; Tid < 100 && !(Back && Back->Pdu.size() == 4); ++Tid) {
        std::this_thread::sleep_for(200ms);
        Back = Client.Ask(Tid, 3, ReadRegister90);
    }
    ASSERT_TRUE(Back);
    EXPECT_EQ(Back->Pdu.size(), 4u) << "the line was not opened again";
}

TEST(GatewayRun, ALostTcpLineIsAnswered0x0AAtOnce)
{
    auto Simulator = std::make_unique<TSimulatorProcess>(std::vector<std::string>{"--listen", "0"});
    TGatewayProcess Gateway({"--tcp", Simulator->Path(), "--timeout", "300"});
    TMbapClient Client(Gateway.Port());
    ASSERT_EQ(Client.Ask(1, 3, ReadRegister90)->Pdu.size(), 4u);
    Simulator.reset();  // the server behind the TCP line is gone
    std::this_thread::sleep_for(300ms);
    // Three asks in a row: each must be answered at once, not only the first after the loss.
    for (uint16_t Tid = 2; Tid <= 4; ++Tid) {
        const auto Asked = TClock::now();
        const auto Down = Client.Ask(Tid, 3, ReadRegister90);
        ASSERT_TRUE(Down) << Tid;
        EXPECT_EQ(Down->Pdu, Exception(0x03, 0x0A)) << Tid;
        EXPECT_LT(TClock::now() - Asked, 250ms) << "without waiting for a timeout";
    }
}

TEST(GatewayRun, TheCacheAnswersRecentReadsWithTheDevicesOwnImage)
{
    TSimulatorProcess Simulator;
    // Reads are kept for 2 s. Eight clients ask the same reads, and all but the very first must be
    // answered from the cache.
    TGatewayProcess Gateway(Line(Simulator, {"--cache", "2s", "--json"}));
    std::vector<std::unique_ptr<TMbapClient>> Clients;
    for (int c = 0; c < 8; ++c)
        Clients.push_back(std::make_unique<TMbapClient>(Gateway.Port()));
    const auto First = Clients[0]->Ask(1, 3, ReadImage);
    ASSERT_TRUE(First);
    for (auto& Client : Clients) {
        const auto Image = Client->Ask(2, 3, ReadImage);
        ASSERT_TRUE(Image);
        // Every client gets byte for byte the device's first reply, not a reply rebuilt from newer
        // data.
        EXPECT_EQ(Image->Pdu, First->Pdu) << "the same read, with its data-set time and counter";
        const auto Part = Client->Ask(3, 3, ReadRegister90);
        ASSERT_TRUE(Part);
        // Register n sits at PDU offset 2+2n, so register 90 is bytes 182 and 183 of the kept
        // image.
        EXPECT_EQ(Part->Pdu, (TBytes{0x03, 0x02, First->Pdu[2 + 180], First->Pdu[2 + 181]}));
    }
    // A write goes to the line and drops what is kept of the device.
    ASSERT_TRUE(Clients[1]->Ask(4, 3, {0x06, 0x00, 0x5F, 0x00, 0x00}));
    // After the write, this read misses the cache and goes to the line.
    ASSERT_TRUE(Clients[2]->Ask(5, 3, ReadImage));
    const nlohmann::json Report = Figures(Gateway);
    EXPECT_EQ(Report["line"]["counters"]["requests"], 3) << "one read, one write, one read after it";
    uint64_t Hits = 0;
    for (const auto& Client : Report["clients"])
        Hits += Client["cacheHits"].get<uint64_t>();
    // Each of the 8 clients had its two asks answered from the cache, which gives 16 hits.
    EXPECT_EQ(Hits, 16u);
}

TEST(GatewayRun, TheCacheAgesAReadFromWhenItWentOutNotFromItsSlowReply)
{
    // At 9600 baud the image takes about 230 ms to come back.
    testsupport::TUartRelay Uart(9600);
    testsupport::TChildProcess Simulator(testsupport::BuiltProgram("src/cli/zelvo-modbus"),
                                         {"simulate", "--port", Uart.PathB()});
    // The simulator's first stderr line is taken as a sign that it is ready on the relay.
    ASSERT_TRUE(Simulator.ReadLine(10s, testsupport::TStream::Err));
    TGatewayProcess Gateway({"--port", Uart.PathA(), "--cache", "400ms", "--json"});
    TMbapClient Client(Gateway.Port());
    const auto Sent = TClock::now();
    ASSERT_EQ(Client.Ask(1, 3, ReadImage)->Pdu.size(), 202u);
    // Confirms that the slow baud rate really stretched the reply past 200 ms; the timing below
    // depends on it.
    ASSERT_GT(TClock::now() - Sent, 200ms);
    // 500 ms after the first read went out, 270 ms after its reply: too old.
    std::this_thread::sleep_until(Sent + 500ms);
    // If the first read were aged from its reply it would be 270 ms old and a hit. Aged from when
    // it went out, it is 500 ms old, past 400 ms, so this goes to the line.
    ASSERT_EQ(Client.Ask(2, 3, ReadImage)->Pdu.size(), 202u);
    // Right after a reply: young enough.
    ASSERT_EQ(Client.Ask(3, 3, ReadImage)->Pdu.size(), 202u);
    const nlohmann::json Report = Figures(Gateway);
    EXPECT_EQ(Report["line"]["counters"]["requests"], 2);
    EXPECT_EQ(Report["clients"][0]["cacheHits"], 1);
}

TEST(GatewayRun, ReportsComeWhenAskedForEvenOnAnIdleLine)
{
    TSimulatorProcess Simulator;
    TGatewayProcess Gateway(Line(Simulator, {"--json"}));
    TMbapClient Client(Gateway.Port());
    ASSERT_TRUE(Client.Ask(1, 3, ReadRegister90));
    // Nothing else to do: the gateway sleeps until the next tick of the line.
    const auto Asked = TClock::now();
    // Ten reports within 2 s. The expected count staying at 1 also shows that asking for a report
    // does not count as a request.
    for (int Report = 0; Report < 10; ++Report)
        ASSERT_EQ(Figures(Gateway)["clients"][0]["requests"], 1) << Report;
    EXPECT_LT(TClock::now() - Asked, 2s) << "ten reports, each waiting for the next tick";
}

TEST(GatewayRun, AStopFinishesTheTransactionOnTheLineAndAnswersEveryClient)
{
    TSimulatorProcess Simulator;
    TGatewayProcess Gateway(Line(Simulator, {"--json"}));
    std::vector<std::unique_ptr<TMbapClient>> Clients;
    for (int c = 0; c < 4; ++c) {
        Clients.push_back(std::make_unique<TMbapClient>(Gateway.Port()));
        for (uint16_t Tid = 1; Tid <= 4; ++Tid)
            Clients.back()->Send(Tid, 3, ReadImage);
    }
    // Each client's first reply: the gateway has its requests (one sent
    // after the stop would be a new one, which it does not take).
    for (auto& Client : Clients) {
        const auto First = Client->Receive(5s);
        ASSERT_TRUE(First);
        EXPECT_EQ(First->TransactionId, 1);
    }
    // After the stop, the transaction on the line is completed. Requests still queued are answered
    // 0x0A, and then each connection is closed.
    Gateway.Program().Signal(SIGTERM);
    for (auto& Client : Clients) {
        // Every request gets its answer (a reply, or 0x0A for those still
        // waiting), then the connection ends.
        for (uint16_t Tid = 2; Tid <= 4; ++Tid) {
            const auto Reply = Client->Receive(5s);
            ASSERT_TRUE(Reply) << Tid;
            EXPECT_EQ(Reply->TransactionId, Tid);
            EXPECT_TRUE(Reply->Pdu.size() == 202 || Reply->Pdu == Exception(0x03, 0x0A));
        }
        EXPECT_TRUE(Client->Closed(5s));
    }
    // Exit status 0 after a stop, with the final JSON report on stdout listing all four clients.
    EXPECT_EQ(Gateway.Wait(), 0);
    const nlohmann::json Report = nlohmann::json::parse(Gateway.Program().Out());
    EXPECT_EQ(Report["clients"].size(), 4u);
}

}  // namespace
}  // namespace zelvo
