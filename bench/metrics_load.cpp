// Polling keeps its time while the metrics endpoint is under load: the
// simulated gas monitor on a pseudo-terminal, `zelvo-modbus device --poll
// 100 --json --metrics` reading it, and first nobody, then 100 clients on
// loopback scraping /metrics back to back. Prints per phase the reads per
// second, the longest gap between two reads' lines and the scrapes served.
// The first argument sets each phase's seconds (default 10). A program that
// prints figures, not a test; it exits 1 when the reads fall behind by more
// than a tenth or a scrape fails.

#include "support/child_process.h"
#include "support/http_get.h"
#include "support/loopback.h"
#include "support/program_run.h"
#include "support/simulator_process.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

struct TPhase {
    int Reads = 0;
    double LongestGapMs = 0;
};

// Counts the read lines the poller prints during Seconds.
TPhase Watch(testsupport::TChildProcess& Poller, int Seconds)
{
    TPhase Phase;
    const auto End = TClock::now() + std::chrono::seconds(Seconds);
    auto Last = TClock::now();
    while (TClock::now() < End) {
        if (!Poller.ReadLine(100ms))
            continue;
        const auto Now = TClock::now();
        Phase.LongestGapMs = std::max(Phase.LongestGapMs, std::chrono::duration<double, std::milli>(Now - Last).count());
        Last = Now;
        ++Phase.Reads;
    }
    return Phase;
}

}  // namespace

int main(int Argc, char** Argv)
{
    const int Seconds = Argc > 1 ? std::atoi(Argv[1]) : 10;
    const std::string Program = testsupport::BuiltProgram("src/cli/zelvo-modbus");
    testsupport::TSimulatorProcess Simulator({"--baud", "115200"});
    const uint16_t Port = testsupport::FreeLoopbackPort();
    testsupport::TChildProcess Poller(Program, {"device", "--port", Simulator.Path(), "--baud", "115200", "--poll",
                                                "100", "--json", "--metrics", "127.0.0.1:" + std::to_string(Port)});
    Watch(Poller, 2);  // warm-up
    const TPhase Quiet = Watch(Poller, Seconds);

    std::atomic<bool> Stop{false};
    std::atomic<uint64_t> Served{0}, Failed{0};
    std::vector<std::thread> Scrapers;
    for (int i = 0; i < 100; ++i)
        Scrapers.emplace_back([&] {
            while (!Stop)
                (testsupport::HttpGet(Port, "/metrics", 10s).Status == 200 ? Served : Failed)++;
        });
    const TPhase Loaded = Watch(Poller, Seconds);
    Stop = true;
    for (std::thread& Scraper : Scrapers)
        Scraper.join();
    Poller.Signal(SIGTERM);
    Poller.Wait(10s);

    std::printf("%-28s %10s %16s %14s\n", "phase", "reads/s", "longest gap ms", "scrapes/s");
    std::printf("%-28s %10.2f %16.1f %14s\n", "no scrapes", Quiet.Reads / double(Seconds), Quiet.LongestGapMs, "-");
    std::printf("%-28s %10.2f %16.1f %14.1f\n", "100 concurrent scrapers", Loaded.Reads / double(Seconds),
                Loaded.LongestGapMs, Served / double(Seconds));
    std::printf("failed scrapes: %llu\n", static_cast<unsigned long long>(Failed.load()));
    const bool OnTime = Loaded.Reads >= Quiet.Reads * 9 / 10;
    return OnTime && Failed == 0 ? 0 : 1;
}
