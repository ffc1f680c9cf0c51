// Many clients through the gateway on a hostile line: replies held back past
// their timeout, replies with a damaged check, and another server talking
// every 70 ms. Whatever the line does, no client ever gets a reply meant for
// another or under another transaction id.

#include "support/byte_relay.h"
#include "support/gateway_process.h"
#include "support/libmodbus_server.h"
#include "support/mbap_client.h"
#include "support/pty_pair.h"
#include "support/pty_responder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using TBytes = std::vector<uint8_t>;

// Between the gateway (end A) and the server (end B): every LateEvery-th
// reply comes LateBy later, every BadEvery-th has a byte changed, and a
// reply of server 9 goes to the gateway every 70 ms.
class THostileLine : public testsupport::TByteRelay {
public:
    static constexpr int LateEvery = 100;
    static constexpr int BadEvery = 23;
    static constexpr auto LateBy = 80ms;

    THostileLine() { Start({FA.Master(), FB.Master()}); }
    ~THostileLine() override { Stop(); }
    const std::string& PathA() const { return FA.SlavePath(); }
    const std::string& PathB() const { return FB.SlavePath(); }

private:
    void OnChunk(size_t From, const rezidiz::TFrameData& Bytes) override
    {
        if (From == 0) {
            Send(1, Bytes);
            return;
        }
        // libmodbus writes each reply at once: a chunk is a reply.
        ++FReplies;
        if (FReplies % LateEvery == 0) {
            FHeld.push_back({TClock::now() + LateBy, Bytes});
            return;
        }
        rezidiz::TFrameData Sent = Bytes;
        if (FReplies % BadEvery == 0 && Sent.size() > 3)
            Sent[2] ^= 0x10;
        Send(0, Sent);
    }

    std::optional<TClock::time_point> NextDue() const override
    {
        TClock::time_point Due = FNextTalk;
        for (const auto& Held : FHeld)
            Due = std::min(Due, Held.first);
        return Due;
    }

    void OnDue() override
    {
        const TClock::time_point Now = TClock::now();
        if (Now >= FNextTalk) {
            Send(0, testsupport::Rtu("09 03 02 00 2A"));
            FNextTalk = Now + 70ms;
        }
        std::erase_if(FHeld, [&](const auto& Held) {
            if (Held.first > Now)
                return false;
            Send(0, Held.second);
            return true;
        });
    }

    testsupport::TPtyPair FA;
    testsupport::TPtyPair FB;
    int FReplies = 0;
    std::vector<std::pair<TClock::time_point, rezidiz::TFrameData>> FHeld;
    TClock::time_point FNextTalk = TClock::now() + 70ms;
};

uint16_t Value(uint16_t Register)
{
    return static_cast<uint16_t>(Register * 7 + 1);
}

TEST(GatewayHostileLine, NoReplyEverReachesTheWrongClientOrCarriesTheWrongTransactionId)
{
    THostileLine Line;
    testsupport::TLibmodbusServer Server(Line.PathB(), 1);
    for (uint16_t Register = 0; Register < 1000; ++Register)
        Server.SetHoldingRegister(Register, Value(Register));
    testsupport::TGatewayProcess Gateway(
        {"--port", Line.PathA(), "--baud", "115200", "--timeout", "40", "--retries", "2", "--request-timeout", "10s", "--json"});

    constexpr int Clients = 8;
    const int PerClient = 10000 / Clients;
    std::vector<std::string> Wrong(Clients);
    std::vector<int> Good(Clients, 0);
    std::vector<std::thread> Threads;
    for (int c = 0; c < Clients; ++c)
        Threads.emplace_back([&, c] {
            // Each client reads its own range, of its own length: a reply
            // meant for another client cannot pass for one of its own.
            const auto Start = static_cast<uint16_t>(100 * c);
            const auto Count = static_cast<uint16_t>(c + 1);
            const TBytes Pdu{0x03, uint8_t(Start >> 8), uint8_t(Start), 0, uint8_t(Count)};
            TBytes Expected{0x03, uint8_t(2 * Count)};
            for (uint16_t r = Start; r < Start + Count; ++r) {
                Expected.push_back(uint8_t(Value(r) >> 8));
                Expected.push_back(uint8_t(Value(r)));
            }
            testsupport::TMbapClient Client(Gateway.Port());
            for (int i = 0; i < PerClient; ++i) {
                const auto Tid = static_cast<uint16_t>(c * 7919 + i);
                const auto Reply = Client.Ask(Tid, 1, Pdu, 20s);
                std::string Fault;
                if (!Reply)
                    Fault = "no reply";
                else if (Reply->TransactionId != Tid || Reply->Unit != 1)
                    Fault = "transaction " + std::to_string(Reply->TransactionId) + " for " + std::to_string(Tid);
                else if (Reply->Pdu == Expected)
                    ++Good[size_t(c)];
                else if (Reply->Pdu != TBytes{0x83, 0x0B})
                    Fault = "a reply that is not this client's";
                if (!Fault.empty()) {
                    Wrong[size_t(c)] = "request " + std::to_string(i) + ": " + Fault;
                    return;
                }
            }
        });
    for (std::thread& Thread : Threads)
        Thread.join();
    int AllGood = 0;
    for (int c = 0; c < Clients; ++c) {
        EXPECT_EQ(Wrong[size_t(c)], "") << "client " << c;
        AllGood += Good[size_t(c)];
    }
    // The faults cost some transactions, never most of them.
    EXPECT_GT(AllGood, 10000 / 2);
    const std::string Report = Gateway.Report();
    // What went wrong on the line is counted as what it was: held-back
    // replies thrown away late or refused as no answer to the request
    // then on the line, damaged ones as damaged.
    const nlohmann::json Counted = nlohmann::json::parse(Report)["line"]["counters"];
    EXPECT_GT(Counted["late"].get<int>() + Counted["unmatched"].get<int>(), 0) << Counted;
    EXPECT_GT(Counted["damaged"].get<int>(), 0) << Counted;
    RecordProperty("good", AllGood);
    std::cout << "good replies " << AllGood << " of 10000; " << Report << std::endl;
}

}  // namespace
}  // namespace zelvo
