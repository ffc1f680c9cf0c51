// The gateway's process over a long run: 32 Modbus TCP clients reading the
// gas image back to back through `zelvo-modbus gateway` on a UART-paced line
// at 115200 baud, each connecting again now and then, while its CPU time and
// resident memory are sampled from /proc. Both are to stay flat: the memory
// no higher at the end than after the first tenth of the run, the CPU share
// of the second half that of the first. A timing program, not a test.
//
// bench_gateway_soak [SECONDS]   (default 600)

#include "bench_figures.h"
#include "paced_gateway_line.h"

#include "support/gateway_process.h"
#include "support/mbap_client.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using bench::TClock;

namespace {

constexpr size_t Clients = 32;
// Reads on one connection before the client connects again.
constexpr size_t ReadsPerConnection = 50;

struct TSample {
    double Seconds = 0;
    double CpuSeconds = 0;  // user and system, since the process began
    double RssMiB = 0;
    uint64_t Transactions = 0;
};

double CpuSeconds(pid_t Pid)
{
    std::ifstream Stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string Text;
    std::getline(Stat, Text);
    // The fields after the command's name, which may hold spaces.
    std::istringstream Fields(Text.substr(Text.rfind(')') + 2));
    std::string Field;
    unsigned long long User = 0, System = 0;
    for (int Index = 3; Fields >> Field; ++Index) {
        if (Index == 14)
            User = std::stoull(Field);
        if (Index == 15) {
            System = std::stoull(Field);
            break;
        }
    }
    return double(User + System) / double(::sysconf(_SC_CLK_TCK));
}

double RssMiB(pid_t Pid)
{
    std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
    for (std::string Line; std::getline(Status, Line);)
        if (Line.rfind("VmRSS:", 0) == 0)
            return std::stod(Line.substr(6)) / 1024.0;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto Duration = std::chrono::seconds(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 600);
    const auto Every = std::max<std::chrono::milliseconds>(1s, Duration / 20);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bench::TPacedGatewayLine Line(115200);
    testsupport::TGatewayProcess Gateway(Line.LineArgs({"--json"}));
    const pid_t Pid = Gateway.Program().Pid();

    std::atomic<bool> Stop{false};
    std::atomic<uint64_t> Transactions{0};
    std::atomic<uint64_t> Wrong{0};
    std::atomic<uint64_t> Failed{0};
    std::vector<std::thread> Threads;
    const std::vector<uint8_t> Read{0x03, 0x00, 0x00, 0x00, 0x64};
    for (size_t c = 0; c < Clients; ++c)
        Threads.emplace_back([&, c] {
            uint16_t Tid = static_cast<uint16_t>(c << 11);
            while (!Stop) {
                testsupport::TMbapClient Client(Gateway.Port());
                for (size_t i = 0; i < ReadsPerConnection && !Stop; ++i) {
                    const auto Reply = Client.Ask(++Tid, bench::SimulatorUnit, Read, 10s);
                    if (!Reply)
                        ++Failed;
                    else if (Reply->TransactionId != Tid || Reply->Unit != bench::SimulatorUnit)
                        ++Wrong;
                    else if (Reply->Pdu.size() == 202)
                        ++Transactions;
                    else
                        ++Failed;
                }
            }
        });

    std::printf("Gateway process at %zu clients reading back to back, 115200 baud, for %lld s\n", Clients,
                static_cast<long long>(Duration.count()));
    std::printf("  %8s %10s %9s %12s\n", "time s", "CPU %", "RSS MiB", "reads/s");
    const auto Start = TClock::now();
    std::vector<TSample> Samples{{0, CpuSeconds(Pid), RssMiB(Pid), 0}};
    while (TClock::now() - Start < Duration) {
        std::this_thread::sleep_until(Start + Every * Samples.size());
        const TSample Now{bench::Ms(TClock::now() - Start) / 1000, CpuSeconds(Pid), RssMiB(Pid), Transactions};
        const TSample& Before = Samples.back();
        const double Span = Now.Seconds - Before.Seconds;
        std::printf("  %8.0f %10.2f %9.2f %12.1f\n", Now.Seconds, 100 * (Now.CpuSeconds - Before.CpuSeconds) / Span,
                    Now.RssMiB, double(Now.Transactions - Before.Transactions) / Span);
        Samples.push_back(Now);
    }
    Stop = true;
    for (std::thread& Thread : Threads)
        Thread.join();
    const nlohmann::json Figures = bench::GatewayFigures(Gateway);

    // Flat: the memory after the first tenth against the end; the CPU share
    // of either half.
    const TSample& Settled = Samples[std::max<size_t>(1, Samples.size() / 10)];
    const TSample& Middle = Samples[Samples.size() / 2];
    const TSample& Last = Samples.back();
    const double FirstHalf = 100 * (Middle.CpuSeconds - Samples[0].CpuSeconds) / (Middle.Seconds - Samples[0].Seconds);
    const double SecondHalf = 100 * (Last.CpuSeconds - Middle.CpuSeconds) / (Last.Seconds - Middle.Seconds);
    const double Growth = Last.RssMiB - Settled.RssMiB;
    std::printf("  CPU: first half %.2f %%, second half %.2f %%; RSS %.2f MiB at %.0f s, %.2f MiB at the end (%+.2f MiB)\n",
                FirstHalf, SecondHalf, Settled.RssMiB, Settled.Seconds, Last.RssMiB, Growth);
    std::printf("  reads %llu, failed %llu, wrong transaction id %llu; the gateway counted %zu clients (kept), line %s\n",
                static_cast<unsigned long long>(Transactions.load()), static_cast<unsigned long long>(Failed.load()),
                static_cast<unsigned long long>(Wrong.load()), Figures["clients"].size(),
                Figures["line"]["counters"].dump().c_str());
    // A few pages of noise allowed; a leak grows with the run.
    const bool Flat = Growth <= std::max(0.5, 0.05 * Settled.RssMiB) && SecondHalf <= FirstHalf * 1.25 + 0.5;
    const bool Served = Wrong == 0 && Failed == 0;
    std::printf("  flat: %s; every read answered, under its own transaction id: %s\n", Flat ? "yes" : "NO",
                Served ? "yes" : "NO");
    return Flat && Served ? 0 : 1;
}
