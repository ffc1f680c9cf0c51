// Long run of the MQTT bridge as a user runs it: a Mosquitto broker of our
// own on loopback, `zelvo-modbus simulate` on a pseudo-terminal and
// `zelvo-modbus publish --poll 0` (a new round as soon as the last one ends)
// between them, both at 115200 bit/s with short frame-end silences. A
// subscriber counts the state messages that arrive; every 10 s the bridge's
// CPU time and resident memory are read from /proc. The first argument sets
// the duration in seconds (default 600). A program that prints figures, not
// a test; it exits 1 when the bridge stops publishing or dies.

#include "support/child_process.h"
#include "support/mosquitto_broker.h"
#include "support/program_run.h"
#include "support/simulator_process.h"

#include <mosquitto.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using testsupport::TChildProcess;
using testsupport::TMosquittoBroker;
using TClock = std::chrono::steady_clock;

namespace {

constexpr auto SampleEvery = 10s;
constexpr auto WarmUp = 5s;

struct TSample {
    double CpuSeconds = 0;  // user + system
    long ResidentKiB = 0;
};

TSample Sample(pid_t Pid)
{
    TSample Result;
    std::ifstream Stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string Line;
    std::getline(Stat, Line);
    // Fields after the command name, which may hold spaces: state is field 3,
    // utime and stime are fields 14 and 15.
    std::istringstream Fields(Line.substr(Line.rfind(')') + 2));
    std::string Field;
    unsigned long long Ticks = 0;
    for (int n = 3; n <= 15 && Fields >> Field; ++n)
        if (n >= 14)
            Ticks += std::strtoull(Field.c_str(), nullptr, 10);
    Result.CpuSeconds = double(Ticks) / double(::sysconf(_SC_CLK_TCK));
    std::ifstream Statm("/proc/" + std::to_string(Pid) + "/statm");
    long Size = 0, Resident = 0;
    Statm >> Size >> Resident;
    Result.ResidentKiB = Resident * (::sysconf(_SC_PAGESIZE) / 1024);
    return Result;
}

// Counts the messages on a topic filter; the count is all it keeps.
class TCountingSubscriber {
public:
    TCountingSubscriber(uint16_t Port, std::string Filter) : FFilter(std::move(Filter))
    {
        mosquitto_lib_init();
        FMosq = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(FMosq, [](mosquitto* M, void* Self, int Code) {
            if (Code == 0)
                mosquitto_subscribe(M, nullptr, static_cast<TCountingSubscriber*>(Self)->FFilter.c_str(), 1);
        });
        mosquitto_message_callback_set(FMosq, [](mosquitto*, void* Self, const mosquitto_message*) {
            static_cast<TCountingSubscriber*>(Self)->FCount.fetch_add(1, std::memory_order_relaxed);
        });
        if (mosquitto_connect(FMosq, "127.0.0.1", Port, 30) != MOSQ_ERR_SUCCESS)
            throw std::runtime_error("the subscriber could not connect");
        mosquitto_loop_start(FMosq);
    }
    ~TCountingSubscriber()
    {
        mosquitto_disconnect(FMosq);
        mosquitto_loop_stop(FMosq, true);
        mosquitto_destroy(FMosq);
    }
    uint64_t Count() const { return FCount.load(std::memory_order_relaxed); }

private:
    std::string FFilter;
    mosquitto* FMosq = nullptr;
    std::atomic<uint64_t> FCount{0};
};

}  // namespace

int main(int argc, char** argv)
{
    const long Duration = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 600;
    if (Duration < 15) {
        std::fprintf(stderr, "usage: %s [SECONDS >= 15]\n", argv[0]);
        return 2;
    }
    if (!TMosquittoBroker::Available()) {
        std::fprintf(stderr, "mosquitto is not installed\n");
        return 2;
    }
    const std::string Program = testsupport::BuiltProgram("src/cli/zelvo-modbus");

    TMosquittoBroker Broker;
    testsupport::TSimulatorProcess Simulator({"--baud", "115200", "--min-silent", "1"});
    const std::string& Port = Simulator.Path();
    TCountingSubscriber Subscriber(Broker.Port(), "zelvo/+/+/state");
    // The bridge writes a status line per reading; it goes to /dev/null so
    // that neither a full pipe nor our own collecting of it skews the figures.
    testsupport::TChildOptions Quiet;
    Quiet.DiscardOutput = true;
    TChildProcess Bridge(Program, {"publish", "--port", Port, "--baud", "115200", "--broker", Broker.Url(), "--poll",
                                   "0", "--timeout", "200"},
                         Quiet);

    std::this_thread::sleep_for(WarmUp);
    const TSample First = Sample(Bridge.Pid());
    const uint64_t CountFirst = Subscriber.Count();
    const TClock::time_point Start = TClock::now();
    std::printf("%8s %12s %8s %10s\n", "time s", "readings/s", "CPU %", "RSS KiB");
    std::printf("%8.0f %12s %8s %10ld\n", 0.0, "-", "-", First.ResidentKiB);
    std::fflush(stdout);

    bool Failed = false;
    TSample Last = First;
    uint64_t CountLast = CountFirst;
    TClock::time_point LastAt = Start;
    while (LastAt - Start < std::chrono::seconds(Duration)) {
        std::this_thread::sleep_until(LastAt + SampleEvery);
        const TClock::time_point Now = TClock::now();
        const TSample Current = Sample(Bridge.Pid());
        const uint64_t Count = Subscriber.Count();
        const double Seconds = std::chrono::duration<double>(Now - LastAt).count();
        std::printf("%8.0f %12.1f %8.1f %10ld\n", std::chrono::duration<double>(Now - Start).count(),
                    double(Count - CountLast) / Seconds, 100 * (Current.CpuSeconds - Last.CpuSeconds) / Seconds,
                    Current.ResidentKiB);
        std::fflush(stdout);
        if (Count == CountLast || Current.ResidentKiB == 0) {
            std::printf("the bridge stopped publishing\n");
            Failed = true;
            break;
        }
        Last = Current;
        CountLast = Count;
        LastAt = Now;
    }

    const double Seconds = std::chrono::duration<double>(LastAt - Start).count();
    std::printf("readings published: %llu in %.0f s (%.1f per second)\n",
                static_cast<unsigned long long>(CountLast - CountFirst), Seconds,
                double(CountLast - CountFirst) / Seconds);
    std::printf("bridge CPU: %.1f %% of one core\n", 100 * (Last.CpuSeconds - First.CpuSeconds) / Seconds);
    std::printf("bridge resident memory: %ld KiB at the start, %ld KiB at the end (%+ld KiB)\n", First.ResidentKiB,
                Last.ResidentKiB, Last.ResidentKiB - First.ResidentKiB);

    Bridge.Signal(SIGTERM);
    const int Exit = Bridge.Wait(5s);
    std::printf("bridge exit code after SIGTERM: %d\n", Exit);
    Failed |= Exit != 0;
    return Failed ? 1 : 0;
}
