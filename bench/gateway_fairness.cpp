// How fairly the gateway shares the line: K = 1, 4, 16 and 32 Modbus TCP
// clients read the gas image back to back through `zelvo-modbus gateway` on
// a UART-paced line at 115200 baud for the same stretch of time. Prints each
// K's transaction time (the run's length over the transactions the line
// did); the least and the most share of the transactions a client got, off
// 1/K (target: within 10 %); and the wait of a request, from sending it to
// its reply (target: p99 no more than K transaction times), both in time and
// in the transactions the line finished meanwhile (its own among them),
// which the line's own jitter does not blur. A timing program, not a test.
//
// bench_gateway_fairness [SECONDS_PER_K]   (default 20)

#include "bench_figures.h"
#include "paced_gateway_line.h"

#include "support/gateway_process.h"
#include "support/mbap_client.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using bench::TClock;

namespace {

struct TClientRun {
    size_t Done = 0;
    size_t Failed = 0;
    std::vector<double> WaitsMs;
    std::vector<std::pair<TClock::time_point, TClock::time_point>> Asked;  // sent, answered
};

}  // namespace

int main(int argc, char** argv)
{
    const auto Stretch = std::chrono::seconds(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bench::TPacedGatewayLine Line(115200);
    const std::vector<uint8_t> Read{0x03, 0x00, 0x00, 0x00, 0x64};
    std::printf("K clients reading the gas image back to back through the gateway, 115200 baud, %lld s each\n",
                static_cast<long long>(Stretch.count()));
    std::printf("  %3s %12s %7s %9s %9s %12s %12s %9s %9s\n", "K", "transaction", "reads", "share min",
                "share max", "wait median", "wait p99", "p99 / tx", "p99 turns");
    bool Met = true;
    for (const size_t K : {size_t{1}, size_t{4}, size_t{16}, size_t{32}}) {
        testsupport::TGatewayProcess Gateway(Line.LineArgs());
        std::vector<std::unique_ptr<testsupport::TMbapClient>> Clients;
        for (size_t c = 0; c < K; ++c) {
            Clients.push_back(std::make_unique<testsupport::TMbapClient>(Gateway.Port()));
            Clients.back()->Ask(0, bench::SimulatorUnit, Read);  // warm-up
        }
        std::vector<TClientRun> Runs(K);
        std::latch Ready(static_cast<ptrdiff_t>(K) + 1);
        TClock::time_point Start{};
        std::atomic<TClock::rep> EndAt{0};
        std::vector<std::thread> Threads;
        for (size_t c = 0; c < K; ++c)
            Threads.emplace_back([&, c] {
                TClientRun& Run = Runs[c];
                Ready.arrive_and_wait();
                const TClock::time_point End{TClock::duration(EndAt.load())};
                for (uint16_t Tid = 1;; ++Tid) {
                    const auto Sent = TClock::now();
                    const auto Reply = Clients[c]->Ask(Tid, bench::SimulatorUnit, Read, 10s);
                    const auto Got = TClock::now();
                    if (Got > End)
                        break;
                    if (Reply && Reply->TransactionId == Tid && Reply->Pdu.size() == 202) {
                        ++Run.Done;
                        Run.WaitsMs.push_back(bench::Ms(Got - Sent));
                        Run.Asked.emplace_back(Sent, Got);
                    } else {
                        ++Run.Failed;
                    }
                }
            });
        Start = TClock::now();
        EndAt = (Start + Stretch).time_since_epoch().count();
        Ready.arrive_and_wait();
        for (std::thread& Thread : Threads)
            Thread.join();

        size_t Total = 0, Failed = 0;
        std::vector<double> Waits;
        for (const TClientRun& Run : Runs) {
            Total += Run.Done;
            Failed += Run.Failed;
            Waits.insert(Waits.end(), Run.WaitsMs.begin(), Run.WaitsMs.end());
        }
        // Every reply ends one transaction of the line: a request waited for
        // those that ended after it was sent, up to its own.
        std::vector<TClock::time_point> Ends;
        for (const TClientRun& Run : Runs)
            for (const auto& Asked : Run.Asked)
                Ends.push_back(Asked.second);
        std::sort(Ends.begin(), Ends.end());
        std::vector<double> Turns;
        for (const TClientRun& Run : Runs)
            for (const auto& [Sent, Got] : Run.Asked)
                Turns.push_back(double(std::upper_bound(Ends.begin(), Ends.end(), Got) -
                                       std::upper_bound(Ends.begin(), Ends.end(), Sent)));
        const double TurnsP99 = bench::Percentile(Turns, 0.99);
        const auto [Least, Most] = std::minmax_element(Runs.begin(), Runs.end(), [](const auto& A, const auto& B) {
            return A.Done < B.Done;
        });
        const double Fair = double(Total) / double(K);
        const double Transaction = bench::Ms(Stretch) / double(std::max<size_t>(Total, 1));
        const double P99 = bench::Percentile(Waits, 0.99);
        const double LeastShare = double(Least->Done) / Fair;
        const double MostShare = double(Most->Done) / Fair;
        const bool Ok = Failed == 0 && LeastShare >= 0.9 && MostShare <= 1.1 && TurnsP99 <= double(K);
        Met = Met && Ok;
        std::printf("  %3zu %9.3f ms %7zu %8.3f%% %8.3f%% %9.3f ms %9.3f ms %9.2f %9.0f  %s%s\n", K, Transaction,
                    Total, 100 * (LeastShare - 1), 100 * (MostShare - 1), bench::Percentile(Waits, 0.5), P99,
                    P99 / Transaction, TurnsP99,
                    Ok ? "met" : "MISSED", Failed ? (" failed " + std::to_string(Failed)).c_str() : "");
    }
    return Met ? 0 : 1;
}
