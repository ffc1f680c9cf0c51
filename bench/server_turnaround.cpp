// Server turnaround: how quickly the simulated gas monitor answers. A
// libmodbus client reads 100 holding registers as fast as it can over a
// pseudo-terminal; the simulator runs in a child process, so that its CPU
// time can be told apart from the client's.
//
// For each line set-up it prints:
// - the client's round trip (request written -> whole reply read), which is
//   the server's silent interval (the server can only know that a request has
//   ended once the line has been quiet that long) plus everything else;
// - the server's own part: its read ending -> its reply written, i.e.
//   handing the request to the main thread, building the reply and writing
//   it;
// - the simulator's CPU use while polled and while idle.
//
// A small timing program, not a test: run it by hand (build/bench/bench_server_turnaround).

#include "cli/stop_signals.h"
#include "modbus/event_loop.h"
#include "sim/simulated_gas_monitor.h"

#include <modbus/modbus.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
using std::chrono::duration;
using TMillis = duration<double, std::milli>;

struct TSetup {
    const char* Name;
    rezidiz::TBaudRate Baud;
    uint32_t MinimumSilentInterval;
};

constexpr std::chrono::seconds PollTime{3};
constexpr std::chrono::seconds IdleTime{2};

double Percentile(std::vector<double> Values, double Fraction)
{
    if (Values.empty())
        return 0.0;
    std::sort(Values.begin(), Values.end());
    const size_t Index = std::min(Values.size() - 1, static_cast<size_t>(Fraction * double(Values.size())));
    return Values[Index];
}

// CPU time of a process so far, user and system, in milliseconds.
double ProcessCpuMillis(pid_t Pid)
{
    std::ifstream Stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string Text((std::istreambuf_iterator<char>(Stat)), std::istreambuf_iterator<char>());
    // Fields after the command name in parentheses; utime and stime are the
    // 14th and 15th fields of the whole line.
    std::istringstream Rest(Text.substr(Text.rfind(')') + 2));
    std::string Field;
    double Ticks = 0;
    for (int i = 3; i <= 15 && Rest >> Field; ++i)
        if (i >= 14)
            Ticks += std::stod(Field);
    return 1000.0 * Ticks / double(sysconf(_SC_CLK_TCK));
}

// The child: serves the simulated device until SIGTERM, timing every reply
// from the end of the read that brought its request to the end of its write,
// then reports "count median p95 max" in milliseconds on Report.
[[noreturn]] void RunSimulator(const TSetup& Setup, int Report)
{
    zelvo::cli::TStopSignals Stop;
    zelvo::TSimulatedGasMonitor Monitor;
    rezidiz::TModbusConnection& Connection = Monitor.Connection();
    Connection.SetBaudRate(Setup.Baud);
    Connection.SetParity(rezidiz::psNone);
    Connection.SetMinimumSilentInterval(Setup.MinimumSilentInterval);

    // Worker thread only: both events fire on it.
    TClock::time_point ReadEnded{};
    std::vector<double> Turnarounds;
    Turnarounds.reserve(1 << 20);
    Connection.OnPreprocessIncomingFrame = [&](rezidiz::TModbusConnection*, uint8_t*, int32_t, int32_t& Size) {
        if (Size > 0)
            ReadEnded = TClock::now();
    };
    Connection.OnAfterFrameSendAsync = [&](rezidiz::TModbusConnection*) {
        if (ReadEnded != TClock::time_point{})
            Turnarounds.push_back(TMillis(TClock::now() - ReadEnded).count());
        ReadEnded = {};
    };

    const std::string Path = Monitor.StartOnPseudoTerminal();
    const std::string Hello = Path + " " + std::to_string(Connection.RealSilentInterval()) + "\n";
    [[maybe_unused]] ssize_t Written = ::write(Report, Hello.data(), Hello.size());
    while (!Stop.Requested())
        rezidiz::RunUntil([&] { return Stop.Requested(); }, std::chrono::hours(1));
    Monitor.Stop();

    char Line[128];
    const int Size = std::snprintf(Line, sizeof Line, "%zu %.3f %.3f %.3f\n", Turnarounds.size(),
                                   Percentile(Turnarounds, 0.5), Percentile(Turnarounds, 0.95),
                                   Percentile(Turnarounds, 1.0));
    Written = ::write(Report, Line, static_cast<size_t>(Size));
    ::_exit(0);
}

std::string ReadLine(int Fd)
{
    std::string Line;
    char Char;
    while (::read(Fd, &Char, 1) == 1 && Char != '\n')
        Line += Char;
    return Line;
}

void Measure(const TSetup& Setup)
{
    int Pipe[2];
    if (::pipe(Pipe) != 0)
        return;
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::close(Pipe[0]);
        RunSimulator(Setup, Pipe[1]);
    }
    ::close(Pipe[1]);
    std::istringstream Hello(ReadLine(Pipe[0]));
    std::string Path;
    uint32_t SilentInterval = 0;
    Hello >> Path >> SilentInterval;

    modbus_t* Client = modbus_new_rtu(Path.c_str(), 115200, 'N', 8, 1);
    modbus_set_slave(Client, zelvo::TSimulatedGasMonitor::DefaultAddress);
    modbus_set_response_timeout(Client, 1, 0);
    if (modbus_connect(Client) != 0) {
        std::fprintf(stderr, "libmodbus cannot open %s\n", Path.c_str());
        ::kill(Child, SIGKILL);
        return;
    }

    std::vector<double> RoundTrips;
    uint16_t Registers[100];
    int Failures = 0;
    const double CpuBefore = ProcessCpuMillis(Child);
    const TClock::time_point Start = TClock::now();
    while (TClock::now() - Start < PollTime) {
        const TClock::time_point Sent = TClock::now();
        if (modbus_read_registers(Client, 0, 100, Registers) == 100)
            RoundTrips.push_back(TMillis(TClock::now() - Sent).count());
        else
            ++Failures;
    }
    const double PollWall = TMillis(TClock::now() - Start).count();
    const double PollCpu = ProcessCpuMillis(Child) - CpuBefore;

    const double IdleBefore = ProcessCpuMillis(Child);
    std::this_thread::sleep_for(IdleTime);
    const double IdleCpu = ProcessCpuMillis(Child) - IdleBefore;

    modbus_close(Client);
    modbus_free(Client);
    ::kill(Child, SIGTERM);
    std::istringstream Report(ReadLine(Pipe[0]));
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    size_t Replies = 0;
    double ServerMedian = 0, ServerP95 = 0, ServerMax = 0;
    Report >> Replies >> ServerMedian >> ServerP95 >> ServerMax;

    const double Median = Percentile(RoundTrips, 0.5);
    const double P95 = Percentile(RoundTrips, 0.95);
    std::printf("%s (server's silent interval %u ms)\n", Setup.Name, SilentInterval);
    std::printf("  libmodbus client, 100 registers: %zu reads in %.1f s, %d failed\n", RoundTrips.size(),
                PollWall / 1000.0, Failures);
    std::printf("  round trip:                        median %7.3f ms   p95 %7.3f ms\n", Median, P95);
    std::printf("  round trip - silent interval:      median %7.3f ms   p95 %7.3f ms\n", Median - SilentInterval,
                P95 - SilentInterval);
    std::printf("  server: read ended -> reply written (%zu replies): median %.3f ms   p95 %.3f ms   max %.3f ms\n",
                Replies, ServerMedian, ServerP95, ServerMax);
    std::printf("  simulator CPU: %.1f %% while polled, %.2f %% idle\n", 100.0 * PollCpu / PollWall,
                100.0 * IdleCpu / TMillis(IdleTime).count());
}

}  // namespace

int main()
{
    const TSetup Setups[] = {
        {"Defaults: 19200 baud, minimum silent interval 50 ms", rezidiz::br19200, 50},
        {"115200 baud, no minimum silent interval", rezidiz::br115200, 0},
    };
    for (const TSetup& Setup : Setups)
        Measure(Setup);
    return 0;
}
