// What the gateway adds to a read: the gas image read (100 holding
// registers) on a UART-paced line directly, with the link library as the
// gateway itself uses it, against the same read by a Modbus TCP client
// through `zelvo-modbus gateway` in front of that line, at 115200 and 9600
// baud. Prints median and p95 of both and their difference, and of what the
// gateway itself added to each read: its time less the time the gateway's
// transaction held the line (from the gateway's counters). The target is a
// p95 overhead of at most 1 ms. A timing program, not a test.
//
// bench_gateway_overhead [READS_AT_115200 [READS_AT_9600]]

#include "bench_figures.h"
#include "paced_gateway_line.h"

#include "cli/link_options.h"
#include "modbus/client.h"
#include "modbus/connection.h"
#include "modbus/event_loop.h"
#include "support/gateway_process.h"
#include "support/mbap_client.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using bench::TClock;

namespace {

constexpr uint16_t ImageRegisters = 100;
// Between reads, untimed: both ways keep the line's inter-frame silence
// outside the figure.
constexpr auto Pause = 100ms;
constexpr size_t WarmUp = 2;
constexpr size_t Turns = 5;

struct TTimes {
    std::vector<double> Ms;
    size_t Failed = 0;
};

TTimes DirectReads(const bench::TPacedGatewayLine& Line, size_t Reads)
{
    zelvo::cli::TLineOptions Options;
    Options.Port = Line.Path();
    Options.Baud = Line.Baud();
    rezidiz::TModbusConnection Connection;
    zelvo::cli::ApplyLineOptions(Options, Connection);
    rezidiz::TModbusClient Client;
    Client.SetConnection(&Connection);
    Client.SetServerAddress(bench::SimulatorUnit);
    bool Done = false;
    bool Normal = false;
    Client.OnHoldingRegistersRead = [&](rezidiz::TModbusClient*, const rezidiz::TTransactionInfo& Info, uint16_t,
                                        uint16_t, const rezidiz::TRegValues& Values) {
        Normal = Info.Reply == rezidiz::srNormalReply && Values.size() == ImageRegisters;
        Done = true;
    };
    Connection.Open();
    TTimes Times;
    for (size_t i = 0; i < WarmUp + Reads; ++i) {
        rezidiz::RunUntil([] { return false; }, Pause);
        Done = false;
        const auto Start = TClock::now();
        Client.ReadHoldingRegisters(0, ImageRegisters);
        rezidiz::RunUntil([&] { return Done; }, 5s);
        const auto Took = TClock::now() - Start;
        if (i < WarmUp)
            continue;
        if (Done && Normal)
            Times.Ms.push_back(bench::Ms(Took));
        else
            ++Times.Failed;
    }
    Connection.Close();
    return Times;
}

// Through the gateway; Added gets each read's time less the time the
// gateway's own transaction held the line: what the gateway itself added.
TTimes GatewayReads(const bench::TPacedGatewayLine& Line, size_t Reads, TTimes& Added)
{
    testsupport::TGatewayProcess Gateway(Line.LineArgs({"--json"}));
    const auto Busy = [&Gateway] { return bench::GatewayFigures(Gateway)["line"]["busySeconds"].get<double>(); };
    testsupport::TMbapClient Client(Gateway.Port());
    const std::vector<uint8_t> Read{0x03, 0x00, 0x00, 0x00, ImageRegisters};
    TTimes Times;
    for (size_t i = 0; i < WarmUp + Reads; ++i) {
        std::this_thread::sleep_for(Pause);
        const auto Tid = static_cast<uint16_t>(i);
        const double BusyBefore = Busy();
        const auto Start = TClock::now();
        const auto Reply = Client.Ask(Tid, bench::SimulatorUnit, Read);
        const auto Took = TClock::now() - Start;
        if (i < WarmUp)
            continue;
        if (Reply && Reply->TransactionId == Tid && Reply->Pdu.size() == 2 + 2 * ImageRegisters) {
            Times.Ms.push_back(bench::Ms(Took));
            Added.Ms.push_back(bench::Ms(Took) - 1000 * (Busy() - BusyBefore));
        } else {
            ++Times.Failed;
        }
    }
    return Times;
}

void Add(TTimes& To, const TTimes& More)
{
    To.Ms.insert(To.Ms.end(), More.Ms.begin(), More.Ms.end());
    To.Failed += More.Failed;
}

void Print(const char* What, const TTimes& Times)
{
    std::printf("    %-28s median %8.3f ms  p95 %8.3f ms  (%zu reads, %zu failed)\n", What,
                bench::Percentile(Times.Ms, 0.5), bench::Percentile(Times.Ms, 0.95), Times.Ms.size(), Times.Failed);
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t FastReads = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 300;
    const size_t SlowReads = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("Read of the gas image (%u registers): on the paced line directly, and through the gateway\n",
                ImageRegisters);
    bool Met = true;
    for (const uint32_t Baud : {115200u, 9600u}) {
        const bench::TPacedGatewayLine Line(Baud);
        const size_t Reads = Baud == 9600 ? SlowReads : FastReads;
        std::printf("  %u baud, wire time %.3f ms\n", Baud, bench::Ms(Line.ReadWireTime(ImageRegisters)));
        // In turns of a few reads each, so that whatever else the machine
        // does weighs on both alike.
        TTimes Direct;
        TTimes Through;
        TTimes Added;
        for (size_t Turn = 0; Turn < Turns; ++Turn) {
            Add(Direct, DirectReads(Line, (Reads + Turns - 1) / Turns));
            Add(Through, GatewayReads(Line, (Reads + Turns - 1) / Turns, Added));
        }
        Print("directly on the line", Direct);
        Print("through the gateway", Through);
        Print("added by the gateway itself", Added);
        const double Median = bench::Percentile(Through.Ms, 0.5) - bench::Percentile(Direct.Ms, 0.5);
        const double P95 = bench::Percentile(Through.Ms, 0.95) - bench::Percentile(Direct.Ms, 0.95);
        // The difference of two p95s carries the line's own jitter twice; the
        // gateway's own share of each read does not.
        const bool Ok = bench::Percentile(Added.Ms, 0.95) <= 1.0 && Direct.Failed == 0 && Through.Failed == 0;
        Met = Met && Ok;
        std::printf("    through less directly: median %+.3f ms, p95 %+.3f ms; the gateway's own p95 %.3f ms "
                    "(target p95 <= 1 ms: %s)\n",
                    Median, P95, bench::Percentile(Added.Ms, 0.95), Ok ? "met" : "MISSED");
    }
    return Met ? 0 : 1;
}
