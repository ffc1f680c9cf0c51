// How fast a read of registers is on a line that delivers bytes at UART
// speed (10 bits a character), with the frame ended by its length or by the
// silence after it, next to libmodbus's client on the same line, against our
// simulated gas monitor and against libmodbus's RTU server. Prints the mean
// and p95 of each, and the wire time (request + reply characters); then the
// time of a read back to back with the one before it, where our client keeps
// the 3.5 characters of silence the protocol asks for between frames and
// libmodbus's does not. A timing program, not a test.

#include "modbus/client.h"
#include "modbus/connection.h"
#include "modbus/event_loop.h"
#include "sim/simulated_gas_monitor.h"
#include "support/libmodbus_server.h"
#include "support/uart_relay.h"

#include <modbus/modbus.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace rezidiz;
using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int ServerAddress = 3;
// Between reads, untimed: the line's inter-frame gap is never part of a figure.
constexpr auto Pause = 10ms;

struct TFigures {
    double Mean = 0;
    double Median = 0;
    double P95 = 0;
    size_t Failed = 0;
    std::string FirstError;
};

TFigures Summarize(std::vector<double> Times, size_t Failed)
{
    TFigures f;
    f.Failed = Failed;
    if (Times.empty())
        return f;
    std::sort(Times.begin(), Times.end());
    f.Mean = std::accumulate(Times.begin(), Times.end(), 0.0) / static_cast<double>(Times.size());
    f.Median = Times[Times.size() / 2];
    f.P95 = Times[std::min(Times.size() - 1, (Times.size() * 95 + 99) / 100 - 1)];
    return f;
}

double Ms(TClock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

TBaudRate RateOf(uint32_t Baud) { return Baud == 9600 ? br9600 : br115200; }

// Our client on Path; Pump keeps the main thread's deliveries going.
TFigures OurClient(const std::string& Path, uint32_t Baud, uint16_t Count, size_t Reads, bool Early,
                   std::optional<uint32_t> MinimumSilence)
{
    TModbusConnection connection;
    TModbusClient client;
    client.SetConnection(&connection);
    client.SetServerAddress(ServerAddress);
    connection.SetPort(Path);
    connection.SetBaudRate(RateOf(Baud));
    connection.SetParity(psNone);
    connection.SetEarlyFrameEnd(Early);
    if (MinimumSilence)
        connection.SetMinimumSilentInterval(*MinimumSilence);
    bool done = false;
    bool normal = false;
    std::string lastError;
    client.OnHoldingRegistersRead = [&](TModbusClient*, const TTransactionInfo& Info, uint16_t, uint16_t,
                                        const TRegValues& Values) {
        normal = Info.Reply == srNormalReply && Values.size() == Count;
        if (!normal && lastError.empty())
            lastError = "reply class " + std::to_string(Info.Reply);
        done = true;
    };
    connection.Open();
    std::vector<double> times;
    size_t failed = 0;
    for (size_t i = 0; i < Reads + 2; ++i) {
        RunUntil([] { return false; }, Pause);
        done = false;
        const auto start = TClock::now();
        client.ReadHoldingRegisters(0, Count);
        RunUntil([&] { return done; }, 5s);
        const auto took = TClock::now() - start;
        if (i < 2)
            continue;  // warm-up
        if (done && normal)
            times.push_back(Ms(took));
        else
            ++failed;
    }
    connection.Close();
    TFigures figures = Summarize(times, failed);
    figures.FirstError = lastError;
    return figures;
}

// libmodbus's client on its own thread; the main thread keeps delivering
// (our simulator answers there).
TFigures LibmodbusClient(const std::string& Path, uint32_t Baud, uint16_t Count, size_t Reads)
{
    auto result = std::async(std::launch::async, [&] {
        modbus_t* ctx = modbus_new_rtu(Path.c_str(), static_cast<int>(Baud), 'N', 8, 1);
        if (!ctx || modbus_connect(ctx) != 0) {
            if (ctx)
                modbus_free(ctx);
            TFigures figures;
            figures.Failed = Reads;
            figures.FirstError = "cannot open";
            return figures;
        }
        modbus_set_slave(ctx, ServerAddress);
        modbus_set_response_timeout(ctx, 2, 0);
        std::vector<uint16_t> regs(Count);
        std::vector<double> times;
        size_t failed = 0;
        std::string firstError;
        for (size_t i = 0; i < Reads + 2; ++i) {
            std::this_thread::sleep_for(Pause);
            const auto start = TClock::now();
            const int n = modbus_read_registers(ctx, 0, Count, regs.data());
            const auto took = TClock::now() - start;
            if (i < 2)
                continue;
            if (n == Count) {
                times.push_back(Ms(took));
            } else {
                if (failed++ == 0)
                    firstError = modbus_strerror(errno);
            }
        }
        modbus_close(ctx);
        modbus_free(ctx);
        TFigures figures = Summarize(times, failed);
        figures.FirstError = firstError;
        return figures;
    });
    while (result.wait_for(0s) != std::future_status::ready)
        RunUntil([] { return false; }, 5ms);
    return result.get();
}

// Reads back to back, each sent as soon as the one before is delivered:
// the time per read from two run lengths, Reads and 2 x Reads, so that
// opening and the first read count for neither.
// Each run also notes every read's own time, request to result (ours
// includes the wait for the silence before its request); their median tells
// the same on a loaded machine, where one run length may meet more load
// than the other.
struct TBackToBack {
    double PerRead = 0;
    double Median = 0;
};

template <typename TRun>
TBackToBack PerRead(TRun Run, size_t Reads, std::vector<double>& Single)
{
    Run(2);  // warm-up
    Single.clear();
    const auto shortRun = Run(Reads);
    const auto longRun = Run(2 * Reads);
    if (!shortRun || !longRun)
        return {};
    std::sort(Single.begin(), Single.end());
    return {Ms(*longRun - *shortRun) / static_cast<double>(Reads), Single[Single.size() / 2]};
}

TBackToBack OurBackToBack(const std::string& Path, uint32_t Baud, uint16_t Count, size_t Reads)
{
    TModbusConnection connection;
    TModbusClient client;
    client.SetConnection(&connection);
    client.SetServerAddress(ServerAddress);
    connection.SetPort(Path);
    connection.SetBaudRate(RateOf(Baud));
    connection.SetParity(psNone);
    connection.SetEarlyFrameEnd(true);
    size_t normal = 0;
    bool done = false;
    std::string lastError;
    client.OnHoldingRegistersRead = [&](TModbusClient*, const TTransactionInfo& Info, uint16_t, uint16_t,
                                        const TRegValues& Values) {
        const bool good = Info.Reply == srNormalReply && Values.size() == Count;
        normal += good;
        if (!good)
            lastError = "reply class " + std::to_string(Info.Reply);
        done = true;
    };
    connection.Open();
    std::vector<double> single;
    const auto run = [&](size_t N) -> std::optional<TClock::duration> {
        normal = 0;
        const auto start = TClock::now();
        for (size_t i = 0; i < N; ++i) {
            done = false;
            const auto began = TClock::now();
            client.ReadHoldingRegisters(0, Count);
            RunUntil([&] { return done; }, 5s);
            single.push_back(Ms(TClock::now() - began));
        }
        const auto took = TClock::now() - start;
        if (normal != N) {
            std::printf("    ours: %zu of %zu reads failed (%s)\n", N - normal, N, lastError.c_str());
            return std::nullopt;
        }
        return took;
    };
    const TBackToBack perRead = PerRead(run, Reads, single);
    connection.Close();
    return perRead;
}

TBackToBack LibmodbusBackToBack(const std::string& Path, uint32_t Baud, uint16_t Count, size_t Reads)
{
    auto result = std::async(std::launch::async, [&] {
        modbus_t* ctx = modbus_new_rtu(Path.c_str(), static_cast<int>(Baud), 'N', 8, 1);
        if (!ctx || modbus_connect(ctx) != 0) {
            if (ctx)
                modbus_free(ctx);
            return TBackToBack{};
        }
        modbus_set_slave(ctx, ServerAddress);
        modbus_set_response_timeout(ctx, 2, 0);
        std::vector<uint16_t> regs(Count);
        std::vector<double> single;
        const auto run = [&](size_t N) -> std::optional<TClock::duration> {
            size_t normal = 0;
            const auto start = TClock::now();
            for (size_t i = 0; i < N; ++i) {
                const auto began = TClock::now();
                normal += modbus_read_registers(ctx, 0, Count, regs.data()) == Count;
                single.push_back(Ms(TClock::now() - began));
            }
            const auto took = TClock::now() - start;
            if (normal != N)
                return std::nullopt;
            return took;
        };
        const TBackToBack perRead = PerRead(run, Reads, single);
        modbus_close(ctx);
        modbus_free(ctx);
        return perRead;
    });
    while (result.wait_for(0s) != std::future_status::ready)
        RunUntil([] { return false; }, 5ms);
    return result.get();
}

void Print(const char* What, const TFigures& F, double Wire, const TFigures& Reference)
{
    const std::string failed = F.Failed ? "  failed " + std::to_string(F.Failed) + " (" + F.FirstError + ")" : "";
    std::printf("    %-44s mean %8.3f ms  median %8.3f ms  p95 %8.3f ms  mean-wire %+7.3f ms  x libmodbus %.3f%s\n",
                What, F.Mean, F.Median, F.P95, F.Mean - Wire, Reference.Mean > 0 ? F.Mean / Reference.Mean : 0.0,
                failed.c_str());
}

void Measure(const char* ServerName, const std::string& Path, uint32_t Baud, size_t Reads)
{
    for (const uint16_t count : {uint16_t{100}, uint16_t{1}}) {
        const double wire = Ms(std::chrono::nanoseconds(1'000'000'000LL * 10 * (8 + 5 + 2 * count) / Baud));
        std::printf("  %s, %u register%s, %u baud: wire time %.3f ms (%zu reads each)\n", ServerName, count,
                    count == 1 ? "" : "s", Baud, wire, Reads);
        // A client that gave up leaves the rest of a reply on its way through
        // the relay; the next one starts on a quiet line.
        const auto settle = [Baud, &Path] {
            RunUntil([] { return false; }, std::chrono::milliseconds(100 + 2 * 256 * 10 * 1000 / Baud));
            // What came after the last client closed waits in the terminal's
            // input; libmodbus's client would read it as its reply.
            const int fd = ::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::tcflush(fd, TCIFLUSH);
                ::close(fd);
            }
        };
        settle();
        const TFigures lib = LibmodbusClient(Path, Baud, count, Reads);
        settle();
        const TFigures early = OurClient(Path, Baud, count, Reads, true, std::nullopt);
        settle();
        const TFigures classic = OurClient(Path, Baud, count, Reads, false, 0);
        Print("(a) ours, defaults, early frame end", early, wire, lib);
        Print("(b) ours, silence rule, minimum silence 0", classic, wire, lib);
        Print("(c) libmodbus client", lib, wire, lib);
    }
}

double MedianOf(std::vector<double> Values)
{
    if (Values.empty())
        return 0;
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

// Rounds of the two clients in turn; each figure is the median over the
// rounds, so that a stretch of load during one run does not decide it.
void MeasureBackToBack(const char* ServerName, const std::string& Path, uint32_t Baud, size_t Reads)
{
    constexpr int Rounds = 3;
    const uint16_t count = 100;
    const double wire = Ms(std::chrono::nanoseconds(1'000'000'000LL * 10 * (8 + 5 + 2 * count) / Baud));
    const double gap = Ms(std::chrono::nanoseconds(1'000'000'000LL * 35 / Baud));
    std::vector<double> libPerRead, ourPerRead, libMedian, ourMedian;
    for (int round = 0; round < Rounds; ++round) {
        RunUntil([] { return false; }, 100ms);
        const TBackToBack lib = LibmodbusBackToBack(Path, Baud, count, Reads);
        RunUntil([] { return false; }, 100ms);
        const TBackToBack ours = OurBackToBack(Path, Baud, count, Reads);
        libPerRead.push_back(lib.PerRead);
        ourPerRead.push_back(ours.PerRead);
        libMedian.push_back(lib.Median);
        ourMedian.push_back(ours.Median);
    }
    const double ours = MedianOf(ourPerRead), lib = MedianOf(libPerRead);
    const double oursSingle = MedianOf(ourMedian), libSingle = MedianOf(libMedian);
    const double bound = 0.5;
    std::printf("  %s, %u registers back to back, %u baud: wire %.3f ms, t3.5 %.3f ms, median of %d rounds\n"
                "    per read from %zu and %zu reads: ours %.3f ms, libmodbus %.3f ms: ours - libmodbus - t3.5 = %+.3f ms (bound +%.1f: %s)\n"
                "    median of single reads:       ours %.3f ms, libmodbus %.3f ms: ours - libmodbus - t3.5 = %+.3f ms (bound +%.1f: %s)\n",
                ServerName, count, Baud, wire, gap, Rounds, Reads, 2 * Reads, ours, lib, ours - lib - gap, bound,
                ours - lib - gap <= bound ? "met" : "MISSED", oursSingle, libSingle, oursSingle - libSingle - gap,
                bound, oursSingle - libSingle - gap <= bound ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv)
{
    // --back-to-back: only the reads back to back.
    const bool BackToBackOnly = argc > 1 && std::string(argv[1]) == "--back-to-back";
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("Register reads through a relay that delivers each byte at UART speed (8N1)\n");
    for (const uint32_t baud : {9600u, 115200u}) {
        const size_t reads = baud == 9600 ? 20 : 100;
        {
            testsupport::TUartRelay relay(baud);
            zelvo::TSimulatedGasMonitor simulator;
            simulator.Connection().SetBaudRate(RateOf(baud));
            simulator.Connection().SetParity(psNone);
            // As the command-line simulator runs by default.
            simulator.Connection().SetEarlyFrameEnd(true);
            simulator.SetAddress(ServerAddress);
            simulator.Start(relay.PathB());
            if (!BackToBackOnly)
                Measure("our simulator", relay.PathA(), baud, reads);
            MeasureBackToBack("our simulator", relay.PathA(), baud, baud == 9600 ? 10 : 50);
            simulator.Stop();
        }
        {
            testsupport::TUartRelay relay(baud);
            testsupport::TLibmodbusServer server(relay.PathB(), ServerAddress);
            if (!BackToBackOnly)
                Measure("libmodbus server", relay.PathA(), baud, reads);
            MeasureBackToBack("libmodbus server", relay.PathA(), baud, baud == 9600 ? 10 : 50);
        }
    }
    return 0;
}
