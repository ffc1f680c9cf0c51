// What `--cache 1s` saves: 8 Modbus TCP clients read the gas image once a
// second through `zelvo-modbus gateway`, all at the same moment or spread
// over the second, in front of our simulator on a pseudo-terminal. A relay
// between gateway and simulator notes when each reply crossed the line.
// Prints the line's reads per second (target: 1.0 at most) and, per client,
// the age of the data it got: from the line reply it came from to its
// arrival at the client (no older than the cache's 1 s). A timing program,
// not a test.
//
// bench_gateway_cache [SECONDS_PER_RUN]   (default 30)

#include "bench_figures.h"
#include "paced_gateway_line.h"

#include "support/byte_relay.h"
#include "support/gateway_process.h"
#include "support/mbap_client.h"
#include "support/program_run.h"
#include "support/pty_pair.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using bench::TClock;

namespace {

constexpr size_t Clients = 8;

// Passes bytes both ways and notes when a reply (the first bytes from the
// server's end after a request) came.
class TStampingRelay : public testsupport::TByteRelay {
public:
    TStampingRelay() { Start({FA.Master(), FB.Master()}); }
    ~TStampingRelay() override { Stop(); }
    const std::string& PathA() const { return FA.SlavePath(); }
    const std::string& PathB() const { return FB.SlavePath(); }
    std::vector<TClock::time_point> Replies() const
    {
        const std::lock_guard Lock(FLock);
        return FReplies;
    }

private:
    void OnChunk(size_t From, const rezidiz::TFrameData& Bytes) override
    {
        Send(1 - From, Bytes);
        const std::lock_guard Lock(FLock);
        if (From == 0)
            FAsked = true;
        else if (FAsked) {
            FReplies.push_back(TClock::now());
            FAsked = false;
        }
    }

    testsupport::TPtyPair FA;
    testsupport::TPtyPair FB;
    mutable std::mutex FLock;
    bool FAsked = false;
    std::vector<TClock::time_point> FReplies;
};

struct TClientRun {
    std::vector<TClock::time_point> Got;
    size_t Failed = 0;
};

void Run(const char* How, std::chrono::milliseconds Spread, std::chrono::seconds Stretch)
{
    TStampingRelay Line;
    testsupport::TChildProcess Simulator(testsupport::BuiltProgram("src/cli/zelvo-modbus"),
                                         {"simulate", "--port", Line.PathB(), "--address",
                                          std::to_string(bench::SimulatorUnit)});
    Simulator.ReadLine(10s, testsupport::TStream::Err);
    testsupport::TGatewayProcess Gateway({"--port", Line.PathA(), "--cache", "1s", "--json"});
    const std::vector<uint8_t> Read{0x03, 0x00, 0x00, 0x00, 0x64};
    std::vector<TClientRun> Runs(Clients);
    std::vector<std::thread> Threads;
    const auto Start = TClock::now() + 200ms;
    const auto Seconds = static_cast<size_t>(Stretch.count());
    for (size_t c = 0; c < Clients; ++c)
        Threads.emplace_back([&, c] {
            testsupport::TMbapClient Client(Gateway.Port());
            for (size_t Second = 0; Second < Seconds; ++Second) {
                std::this_thread::sleep_until(Start + Spread * c + std::chrono::seconds(Second));
                const auto Tid = static_cast<uint16_t>(Second);
                const auto Reply = Client.Ask(Tid, bench::SimulatorUnit, Read);
                if (Reply && Reply->TransactionId == Tid && Reply->Pdu.size() == 202)
                    Runs[c].Got.push_back(TClock::now());
                else
                    ++Runs[c].Failed;
            }
        });
    for (std::thread& Thread : Threads)
        Thread.join();
    const nlohmann::json Figures = bench::GatewayFigures(Gateway);
    const std::vector<TClock::time_point> Replies = Line.Replies();
    const double LineReads = Figures["line"]["counters"]["requests"].get<double>();
    const double Elapsed = bench::Ms(Stretch) / 1000;
    uint64_t Hits = 0;
    for (const auto& Client : Figures["clients"])
        Hits += Client["cacheHits"].get<uint64_t>();
    std::printf("  %s: %zu clients once a second for %.0f s: line reads %.0f (%.0f seen on the line), %.3f per second "
                "(target <= 1.0: %s); cache hits %llu\n",
                How, Clients, Elapsed, LineReads, double(Replies.size()), LineReads / Elapsed,
                LineReads / Elapsed <= 1.0 ? "met" : "MISSED", static_cast<unsigned long long>(Hits));
    double Oldest = 0;
    for (size_t c = 0; c < Clients; ++c) {
        // The data came from the last line reply before the client had it.
        std::vector<double> Ages;
        for (const TClock::time_point Got : Runs[c].Got) {
            const auto After = std::upper_bound(Replies.begin(), Replies.end(), Got);
            if (After != Replies.begin())
                Ages.push_back(bench::Ms(Got - *(After - 1)));
        }
        const double Max = Ages.empty() ? 0 : *std::max_element(Ages.begin(), Ages.end());
        Oldest = std::max(Oldest, Max);
        std::printf("    client %zu: age of its data median %7.1f ms, max %7.1f ms (%zu reads, %zu failed)\n", c + 1,
                    bench::Percentile(Ages, 0.5), Max, Ages.size(), Runs[c].Failed);
    }
    std::printf("    oldest data any client saw: %.1f ms (cache 1000 ms)\n", Oldest);
}

}  // namespace

int main(int argc, char** argv)
{
    const auto Stretch = std::chrono::seconds(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 30);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("The gas image read once a second by %zu clients through the gateway with --cache 1s\n", Clients);
    Run("all at once", 0ms, Stretch);
    Run("spread over the second", 125ms, Stretch);
    return 0;
}
