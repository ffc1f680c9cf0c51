// Round trip of our client over a pseudo-terminal: reading 100 holding
// registers again and again from a responder that answers at once, with the
// default silent interval and with a short one, the CPU an open idle
// connection costs, and a libmodbus client reading the same responder for
// comparison. A timing program that prints figures; not a test.

#include "modbus/buffer.h"
#include "modbus/client.h"
#include "modbus/connection.h"
#include "modbus/event_loop.h"

#include <modbus/modbus.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace rezidiz;
using TClock = std::chrono::steady_clock;

namespace {

// The responder copies the request's address byte into its reply without looking at it, so this
// value only has to match what the client expects back.
constexpr uint8_t ServerAddress = 1;
// Both the size of the responder's register table and the count each read asks for; the check in
// OurClient relies on 100 values whose last is 99 × 3 + 1 = 298.
constexpr uint16_t RegCount = 100;

double Milliseconds(TClock::duration D)
{
    return std::chrono::duration<double, std::milli>(D).count();
}

struct TFigures {
    double Median = 0;
    double P95 = 0;
};

// The median is the upper middle element for an even count, so 40 values give index 20. The p95
// index is ceil(0.95 n) − 1 in integer arithmetic: for n = 40, (3800 + 99) / 100 − 1 = 37; for n =
// 500 it is 474. An empty list gives zeros.
TFigures Percentiles(std::vector<double> Values)
{
    if (Values.empty())
        return {};
    std::sort(Values.begin(), Values.end());
    const size_t P95 = (Values.size() * 95 + 99) / 100 - 1;
    return {Values[Values.size() / 2], Values[std::min(P95, Values.size() - 1)]};
}

// A responder on the master side of a pseudo-terminal pair: it answers every
// read of 100 holding registers the moment the request is complete, and
// records how long it took from the request's last byte to its reply's write.
class TResponder {
public:
    // The slave side is made raw so the terminal passes binary frames through untranslated. The
    // master is non-blocking so that a read in Run returns at once. The thread starts last, once
    // every field it reads is set.
    TResponder()
    {
        char Name[128];
        if (::openpty(&FMaster, &FSlave, Name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        FSlavePath = Name;
        termios Tio{};
        ::tcgetattr(FSlave, &Tio);
        ::cfmakeraw(&Tio);
        ::tcsetattr(FSlave, TCSANOW, &Tio);
        ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
        // The stop signal: the destructor's write makes it readable and wakes Run's poll.
        FStop = ::eventfd(0, EFD_CLOEXEC);
        // Register i holds 3i + 1, so register 99 holds 298, the value OurClient checks.
        for (uint16_t i = 0; i < RegCount; ++i)
            FRegisters[i] = static_cast<uint16_t>(i * 3 + 1);
        FThread = std::thread([this] { Run(); });
    }

    // The destructor stops and joins the thread before it closes any descriptor, so Run never
    // polls or writes a closed one.
    ~TResponder()
    {
        const uint64_t One = 1;
        [[maybe_unused]] const ssize_t n = ::write(FStop, &One, sizeof One);
        FThread.join();
        ::close(FStop);
        ::close(FMaster);
        ::close(FSlave);
    }

    const std::string& Path() const { return FSlavePath; }

    // Responder times in ms, cleared by the call.
    std::vector<double> TakeTimes()
    {
        std::lock_guard Guard(FLock);
        // Each call hands over only the times recorded since the call before it.
        return std::exchange(FTimes, {});
    }

private:
    // Bytes are gathered until at least 8 are in, and those are then answered as one read request.
    // Only the Reply call is timed. A failed poll or an empty read just loops again.
    void Run()
    {
        uint8_t Request[256];
        size_t Have = 0;
        for (;;) {
            pollfd Fds[2] = {{FMaster, POLLIN, 0}, {FStop, POLLIN, 0}};
            if (::poll(Fds, 2, -1) < 0)
                continue;
            // Checked before reading, so a stop request ends the thread even while request bytes
            // are waiting.
            if (Fds[1].revents != 0)
                return;
            const ssize_t n = ::read(FMaster, Request + Have, sizeof Request - Have);
            if (n <= 0)
                continue;
            Have += static_cast<size_t>(n);
            if (Have < 8)
                continue;  // a read request is 8 bytes
            // Timing starts once the request is complete, so the figure is the responder's own
            // turnaround and not time on the wire.
            const TClock::time_point Got = TClock::now();
            Reply(Request);
            const TClock::time_point Sent = TClock::now();
            Have = 0;
            std::lock_guard Guard(FLock);
            FTimes.push_back(Milliseconds(Sent - Got));
        }
    }

    // Builds a function 3 reply from the echoed address, the byte count 2 × Count, each register
    // high byte first, and the CRC low byte first. A read of 100 registers gives 3 + 200 + 2 = 205
    // bytes. Indices wrap modulo RegCount. The write loop repeats because the non-blocking master
    // may take only part of the frame at once.
    void Reply(const uint8_t* Request)
    {
        const uint16_t Start = static_cast<uint16_t>(Request[2] << 8 | Request[3]);
        const uint16_t Count = static_cast<uint16_t>(Request[4] << 8 | Request[5]);
        TModbusBuffer Frame(256);
        Frame.PutByte(Request[0]);
        Frame.PutByte(0x03);
        Frame.PutByte(static_cast<uint8_t>(2 * Count));
        for (uint16_t i = 0; i < Count; ++i)
            Frame.PutWordHiLo(FRegisters[(Start + i) % RegCount]);
        Frame.PutWordLoHi(Frame.CRC16());
        size_t Done = 0;
        while (Done < static_cast<size_t>(Frame.Size())) {
            const ssize_t n = ::write(FMaster, Frame.StartPtr() + Done, Frame.Size() - Done);
            if (n > 0)
                Done += static_cast<size_t>(n);
        }
    }

    int FMaster = -1;
    int FSlave = -1;  // kept open so that the master never sees a hang-up
    int FStop = -1;
    std::string FSlavePath;
    uint16_t FRegisters[RegCount];
    // Guards FTimes, which Run fills and TakeTimes empties from another thread.
    std::mutex FLock;
    std::vector<double> FTimes;
    std::thread FThread;
};

// Overhead is the round trip minus the silent interval and the responder's median. For example, a
// median of 5.2 ms with silence 4.0 ms and responder 0.1 ms gives 1.1 ms. A negative Silence means
// there is none to show, so nothing is printed and zero is subtracted. The p95 line also subtracts
// the responder's median.
void Report(const char* What, const TFigures& Round, const TFigures& Responder, double Silence, size_t Count)
{
    std::printf("%s (%zu reads)\n", What, Count);
    std::printf("  transaction      median %8.3f ms   p95 %8.3f ms\n", Round.Median, Round.P95);
    std::printf("  responder        median %8.3f ms   p95 %8.3f ms\n", Responder.Median, Responder.P95);
    if (Silence >= 0)
        std::printf("  silent interval         %8.3f ms\n", Silence);
    std::printf("  overhead         median %8.3f ms   p95 %8.3f ms   (beyond silent interval + responder)\n",
                Round.Median - std::max(Silence, 0.0) - Responder.Median,
                Round.P95 - std::max(Silence, 0.0) - Responder.Median);
}

// Reads Count times through our client and reports the figures.
void OurClient(TResponder& Responder, const char* What, uint32_t MinimumSilentInterval, uint32_t SilentInterval,
               size_t Count)
{
    TModbusConnection Connection;
    TModbusClient Client;
    Client.SetConnection(&Connection);
    Client.SetServerAddress(ServerAddress);
    Connection.SetPort(Responder.Path());
    Connection.SetBaudRate(br115200);
    Connection.SetParity(psNone);
    Connection.SetMinimumSilentInterval(MinimumSilentInterval);
    Connection.SetSilentInterval(SilentInterval);
    // The callback runs on this thread inside RunUntil and shares these two flags. Normal stays
    // false once any reply was abnormal, short, or ended in a value other than 298.
    bool Done = false;
    bool Normal = true;
    Client.OnHoldingRegistersRead = [&](TModbusClient*, const TTransactionInfo& Info, uint16_t, uint16_t,
                                        const TRegValues& Values) {
        Normal = Normal && Info.Reply == srNormalReply && Values.size() == RegCount && Values[99] == 298;
        Done = true;
    };
    Connection.Open();

    std::vector<double> Times;
    // The first five reads go untimed, so Times ends with exactly Count entries; for example, 45
    // reads give 40 times.
    for (size_t i = 0; i < Count + 5; ++i) {
        Done = false;
        const TClock::time_point Start = TClock::now();
        Client.ReadHoldingRegisters(0, RegCount);
        // Pumps the event loop until the callback sets Done or 5 s pass. A read that times out is
        // still timed and recorded.
        RunUntil([&] { return Done; }, std::chrono::seconds(5));
        if (i >= 5)  // the first reads warm the caches up
            Times.push_back(Milliseconds(TClock::now() - Start));
    }
    // The interval the connection actually kept, in ms; Report subtracts it from the round trip.
    const double Silence = Connection.RealSilentInterval();
    Connection.Close();
    // TakeTimes also holds the responder's times for the five warm-up reads, and clearing them
    // leaves the next run starting empty.
    Report(What, Percentiles(Times), Percentiles(Responder.TakeTimes()), Silence, Times.size());
    if (!Normal)
        std::printf("  WARNING: not every read ended with a normal reply of the expected values\n");
}

// Measures process CPU time, not wall time, while the event loop idles with the port open and no
// request sent.
void IdleConnection(TResponder& Responder, std::chrono::seconds Idle)
{
    TModbusConnection Connection;
    Connection.SetPort(Responder.Path());
    Connection.SetBaudRate(br115200);
    Connection.Open();
    timespec Before{}, After{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Before);
    RunUntil({}, Idle);  // the event loop idles as a program's would
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &After);
    Connection.Close();
    // A negative nanosecond difference still sums correctly with the seconds difference; for
    // example, +1 s and −200000 ns give 999.8 ms.
    const double Cpu = (After.tv_sec - Before.tv_sec) * 1e3 + (After.tv_nsec - Before.tv_nsec) / 1e6;
    std::printf("open idle connection: %.3f ms CPU over %lld s (whole process: main, worker, responder)\n", Cpu,
                static_cast<long long>(Idle.count()));
}

// Reads block on this thread. If the port cannot be opened, the function prints a message and
// reports nothing. Failed reads are counted but still timed.
void LibmodbusClient(TResponder& Responder, size_t Count)
{
    modbus_t* Context = modbus_new_rtu(Responder.Path().c_str(), 115200, 'N', 8, 1);
    if (!Context || modbus_connect(Context) != 0) {
        std::printf("libmodbus client: cannot open %s\n", Responder.Path().c_str());
        if (Context)
            modbus_free(Context);
        return;
    }
    modbus_set_slave(Context, ServerAddress);
    std::vector<double> Times;
    uint16_t Values[RegCount];
    size_t Failed = 0;
    for (size_t i = 0; i < Count + 5; ++i) {
        const TClock::time_point Start = TClock::now();
        if (modbus_read_registers(Context, 0, RegCount, Values) != RegCount)
            ++Failed;
        if (i >= 5)
            Times.push_back(Milliseconds(TClock::now() - Start));
    }
    modbus_close(Context);
    modbus_free(Context);
    // A negative silence tells Report there is no interval to print or subtract.
    Report("libmodbus client, same responder", Percentiles(Times), Percentiles(Responder.TakeTimes()), -1,
           Times.size());
    if (Failed)
        std::printf("  WARNING: %zu reads failed\n", Failed);
}

}  // namespace

int main()
{
    // One responder serves every run in turn. Each run takes and clears its times, and the
    // responder stops when main returns.
    TResponder Responder;
    std::printf("Reading %u holding registers at 115200 baud, 8N1, over a pseudo-terminal\n\n", RegCount);
    OurClient(Responder, "our client, defaults (MinimumSilentInterval 50)", 50, 4, 40);
    OurClient(Responder, "our client, MinimumSilentInterval 0, SilentInterval 4", 0, 4, 500);
    OurClient(Responder, "our client, MinimumSilentInterval 0, SilentInterval 20", 0, 20, 500);
    LibmodbusClient(Responder, 500);
    std::printf("\n");
    IdleConnection(Responder, std::chrono::seconds(5));
    return 0;
}
