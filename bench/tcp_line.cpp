// The TCP line in figures. (1) Modbus TCP on loopback: reads of 100 and of 1
// holding register from libmodbus's TCP server, by our client and by
// libmodbus's client in the same run, median and p95. (2) RTU over TCP
// through a transparent device server (socat) in front of a relay that
// delivers each byte at UART speed, with our simulated gas monitor behind it
// at 9600 and 115200 baud: the mean read next to the wire time and next to
// our serial client on the same relay (within 1 % + 0.5 ms of it). (3) Reconnect: the poll service on a
// TCP line whose peer goes and comes back; from the peer's return to the
// first good read, against the retry interval plus one read. A timing
// program, not a test.

#include "device/zelvo_modbus.h"
#include "modbus/client.h"
#include "modbus/connection.h"
#include "modbus/event_loop.h"
#include "modbus/tcp_link.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"
#include "sim/simulated_gas_monitor.h"
#include "support/child_process.h"
#include "support/tcp_peer.h"
#include "support/uart_relay.h"

#include <modbus/modbus.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace rezidiz;
using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Each time is in milliseconds, as Ms gives it; Failed counts the reads that did not come back as
// a normal reply of the full length. Mean, Median and P95 stay 0 when no read succeeded.
struct TFigures {
    double Mean = 0;
    double Median = 0;
    double P95 = 0;
    size_t Failed = 0;
};

// Times is taken by value, so sorting it leaves the caller's vector untouched.
TFigures Summarize(std::vector<double> Times, size_t Failed)
{
    TFigures f;
    f.Failed = Failed;
    if (Times.empty())
        return f;
    std::sort(Times.begin(), Times.end());
    f.Mean = std::accumulate(Times.begin(), Times.end(), 0.0) / static_cast<double>(Times.size());
    // For an even count this is the upper of the two middle values: 4 times give index 2.
    f.Median = Times[Times.size() / 2];
    // The index is ceil(n·95/100) − 1. With n = 20: (1900 + 99) / 100 = 19, so index 18. With n =
    // 1: (95 + 99) / 100 = 1, so index 0.
    f.P95 = Times[std::min(Times.size() - 1, (Times.size() * 95 + 99) / 100 - 1)];
    return f;
}

double Ms(TClock::duration D)
{
    // Converts any clock duration to fractional milliseconds, the unit of every figure printed.
    return std::chrono::duration<double, std::milli>(D).count();
}

// Reads Count registers Reads times through Connection (opened here), after
// two untimed reads.
TFigures OurReads(TModbusConnection& Connection, uint8_t Address, uint16_t Count, size_t Reads,
                  std::chrono::milliseconds Pause = 0ms)
{
    TModbusClient client;
    client.SetConnection(&Connection);
    client.SetServerAddress(Address);
    bool done = false;
    bool normal = false;
    client.OnHoldingRegistersRead = [&](TModbusClient*, const TTransactionInfo& Info, uint16_t, uint16_t,
                                        const TRegValues& Values) {
        // An exception reply, or a reply with fewer or more values than asked for, counts as a
        // failed read.
        normal = Info.Reply == srNormalReply && Values.size() == Count;
        done = true;
    };
    Connection.Open();
    std::vector<double> times;
    size_t failed = 0;
    // The loop runs Reads + 2 times, so that Reads timed reads remain after the two warm-up reads.
    for (size_t i = 0; i < Reads + 2; ++i) {
        if (Pause.count() > 0)
            RunUntil([] { return false; }, Pause);
        done = false;
        const auto start = TClock::now();
        client.ReadHoldingRegisters(0, Count);
        // If no reply arrives within 5 s, done stays false and the read counts as failed.
        RunUntil([&] { return done; }, 5s);
        const auto took = TClock::now() - start;
        if (i < 2)
            continue;
        if (done && normal)
            times.push_back(Ms(took));
        else
            ++failed;
    }
    Connection.Close();
    return Summarize(times, failed);
}

// libmodbus's Modbus TCP server on loopback, serving one client after the
// other on its own thread.
class TLibmodbusTcpServer {
public:
    // The port is chosen before the context is created on it.
    TLibmodbusTcpServer() : FPort(testsupport::UnusedTcpPort())
    {
        FContext = modbus_new_tcp("127.0.0.1", FPort);
        // There are 200 holding registers, each holding its own index. Reads of 100 or 1 from
        // address 0 therefore stay inside the map.
        FMap = modbus_mapping_new(0, 0, 200, 0);
        for (int i = 0; i < 200; ++i)
            FMap->tab_registers[i] = static_cast<uint16_t>(i);
        FListen = modbus_tcp_listen(FContext, 4);
        // The thread starts last, once the socket is already listening.
        FThread = std::thread([this] { Serve(); });
    }

    ~TLibmodbusTcpServer()
    {
        // FDone is set before the socket is shut down. The accept that then fails ends Serve, and
        // the join must come before the context and map the thread uses are freed.
        FDone = true;
        ::shutdown(FListen, SHUT_RDWR);
        FThread.join();
        ::close(FListen);
        modbus_mapping_free(FMap);
        modbus_free(FContext);
    }

    uint16_t Port() const { return FPort; }

private:
    // Serves one client at a time. It answers requests until modbus_receive reports a close or an
    // error (size ≤ 0), then closes that client and accepts the next.
    void Serve()
    {
        uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        while (!FDone) {
            // A failed accept ends the thread, which is how shutting down the listening socket
            // stops it.
            if (modbus_tcp_accept(FContext, &FListen) < 0)
                return;
            for (;;) {
                const int size = modbus_receive(FContext, query);
                if (size <= 0)
                    break;
                modbus_reply(FContext, query, size, FMap);
            }
            modbus_close(FContext);
        }
    }

    uint16_t FPort;
    modbus_t* FContext = nullptr;
    modbus_mapping_t* FMap = nullptr;
    int FListen = -1;
    // The destructor's thread writes this flag and Serve's thread reads it, hence the atomic.
    std::atomic<bool> FDone{false};
    std::thread FThread;
};

struct TPaired {
    TFigures Ours;
    TFigures Lib;
    // The median over block pairs of ours / libmodbus's block median: each
    // pair is taken within a few milliseconds, so the load of the moment
    // meets both of its halves alike.
    double PairedRatio = 0;
};

double MedianOf(std::vector<double> Values)
{
    if (Values.empty())
        return 0;
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

// Our client and libmodbus's, each on its own libmodbus server (the server
// serves one client at a time), in alternate blocks of Block reads, the
// order turning from pair to pair.
TPaired InterleavedMbapReads(uint16_t LibPort, uint16_t OurPort, uint16_t Count, size_t Reads)
{
    // Reads / Block pairs are run, so any remainder of Reads is dropped. With 4000 reads there are
    // 200 pairs of 20 reads per client.
    constexpr size_t Block = 20;
    modbus_t* context = modbus_new_tcp("127.0.0.1", LibPort);
    if (modbus_connect(context) != 0) {
        modbus_free(context);
        // Without a libmodbus connection nothing is measured. Both sides report all Reads as
        // failed, with a ratio of 0.
        return {Summarize({}, Reads), Summarize({}, Reads), 0};
    }
    modbus_set_slave(context, 1);
    std::vector<uint16_t> values(Count);

    TModbusConnection connection;
    // MBAP framing on the second server, so that each client has a server of its own.
    UseTcpLink(connection, TcpLink({"127.0.0.1", OurPort}, tfMBAP));
    connection.SetReceiveTimeout(1000);
    connection.SetEarlyFrameEnd(true);  // as the tool and the viewer run
    TModbusClient client;
    client.SetConnection(&connection);
    client.SetServerAddress(1);
    bool done = false;
    bool normal = false;
    client.OnHoldingRegistersRead = [&](TModbusClient*, const TTransactionInfo& Info, uint16_t, uint16_t,
                                        const TRegValues& Read) {
        normal = Info.Reply == srNormalReply && Read.size() == Count;
        done = true;
    };
    connection.Open();

    const auto libRead = [&]() -> std::optional<double> {
        const auto start = TClock::now();
        // modbus_read_registers returns the number of registers read; any other result counts as a
        // failure.
        const bool ok = modbus_read_registers(context, 0, Count, values.data()) == Count;
        const auto took = TClock::now() - start;
        return ok ? std::optional(Ms(took)) : std::nullopt;
    };
    const auto ourRead = [&]() -> std::optional<double> {
        done = false;
        const auto start = TClock::now();
        client.ReadHoldingRegisters(0, Count);
        RunUntil([&] { return done; }, 5s);
        const auto took = TClock::now() - start;
        return done && normal ? std::optional(Ms(took)) : std::nullopt;
    };
    std::vector<double> libTimes, ourTimes, ratios;
    size_t libFailed = 0, ourFailed = 0;
    // One generic lambda times both clients. It adds the block's good times to the totals and
    // returns the block's own median.
    const auto block = [&](const auto& Read, std::vector<double>& Times, size_t& Failed) {
        std::vector<double> these;
        for (size_t k = 0; k < Block; ++k) {
            if (const auto took = Read())
                these.push_back(*took);
            else
                ++Failed;
        }
        Times.insert(Times.end(), these.begin(), these.end());
        return MedianOf(these);
    };
    // Two untimed reads each first.
    for (int i = 0; i < 2; ++i) {
        libRead();
        ourRead();
    }
    for (size_t pair = 0; pair < Reads / Block; ++pair) {
        double lib, ours;
        // Even pairs run libmodbus first and odd pairs run ours first, so neither client always
        // follows the other.
        if (pair % 2 == 0) {
            lib = block(libRead, libTimes, libFailed);
            ours = block(ourRead, ourTimes, ourFailed);
        } else {
            ours = block(ourRead, ourTimes, ourFailed);
            lib = block(libRead, libTimes, libFailed);
        }
        // A ratio is kept only when both blocks of the pair had at least one good read.
        if (lib > 0 && ours > 0)
            ratios.push_back(ours / lib);
    }
    connection.Close();
    modbus_close(context);
    modbus_free(context);
    return {Summarize(ourTimes, ourFailed), Summarize(libTimes, libFailed), MedianOf(ratios)};
}

void MbapOnLoopback()
{
    std::printf("(1) Modbus TCP (MBAP) on loopback, libmodbus's TCP server, the two clients in alternate blocks\n");
    TLibmodbusTcpServer libServer;
    // Two servers are used because each serves one client at a time and the libmodbus client stays
    // connected for the whole run.
    TLibmodbusTcpServer ourServer;
    // Each count runs its own interleaved series against the same two servers.
    for (const uint16_t count : {uint16_t{100}, uint16_t{1}}) {
        const size_t reads = 4000;
        const TPaired f = InterleavedMbapReads(libServer.Port(), ourServer.Port(), count, reads);
        std::printf("  %3u register%s, %zu reads: ours median %.3f ms p95 %.3f ms (failed %zu); libmodbus median %.3f ms "
                    "p95 %.3f ms (failed %zu); ours / libmodbus median %.2f, p95 %.2f, paired blocks %.2f\n",
                    count, count == 1 ? " " : "s", reads, f.Ours.Median, f.Ours.P95, f.Ours.Failed, f.Lib.Median,
                    f.Lib.P95, f.Lib.Failed, f.Lib.Median > 0 ? f.Ours.Median / f.Lib.Median : 0.0,
                    f.Lib.P95 > 0 ? f.Ours.P95 / f.Lib.P95 : 0.0, f.PairedRatio);
    }
}

void RtuThroughDeviceServer()
{
    std::printf("(2) RTU over TCP through socat in front of a UART-paced relay, our simulator behind it\n");
    constexpr uint8_t address = zelvo::TSimulatedGasMonitor::DefaultAddress;
    for (const uint32_t baud : {9600u, 115200u}) {
        // Fewer reads are made at 9600 baud, where a 100-register read alone takes over 200 ms of
        // wire time.
        const size_t reads = baud == 9600 ? 20 : 100;
        const TBaudRate rate = baud == 9600 ? br9600 : br115200;
        testsupport::TUartRelay relay(baud);
        zelvo::TSimulatedGasMonitor simulator;
        simulator.Connection().SetBaudRate(rate);
        simulator.Connection().SetParity(psNone);
        simulator.Connection().SetEarlyFrameEnd(true);
        // The simulator answers on the relay's far side. Both our serial client and socat open
        // PathA.
        simulator.Start(relay.PathB());
        for (const uint16_t count : {uint16_t{100}, uint16_t{1}}) {
            // Each byte costs 10 bits on the wire. The request is 8 bytes and the reply 5 +
            // 2·count. For 100 registers that is 2130 bits: 221.875 ms at 9600 baud and about
            // 18.49 ms at 115200.
            const double wire = Ms(std::chrono::nanoseconds(1'000'000'000LL * 10 * (8 + 5 + 2 * count) / baud));
            TModbusConnection serial;
            serial.SetPort(relay.PathA());
            serial.SetBaudRate(rate);
            serial.SetParity(psNone);
            serial.SetEarlyFrameEnd(true);
            // The direct serial read comes first. OurReads closes the port before socat opens the
            // same path.
            const TFigures direct = OurReads(serial, address, count, reads, 10ms);

            const uint16_t port = testsupport::UnusedTcpPort();
            testsupport::TChildProcess socat("/usr/bin/socat",
                                             {"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                                              relay.PathA() + ",raw,echo=0"});
            // This is a fixed wait for socat to start listening; nothing checks that it did.
            std::this_thread::sleep_for(300ms);
            TModbusConnection tcp;
            UseTcpLink(tcp, TcpLink({"127.0.0.1", port}, tfRTU));
            tcp.SetReceiveTimeout(1000);
            tcp.SetEarlyFrameEnd(true);
            const TFigures over = OurReads(tcp, address, count, reads, 10ms);
            socat.Signal(SIGTERM);
            socat.Wait(2s);
            // Against the serial link on the same relay: the device server
            // may add 1 % and half a millisecond.
            const double bound = direct.Mean * 1.01 + 0.5;
            std::printf("  %6u baud, %3u register%s: wire %.3f ms; serial mean %.3f ms (%+.3f); over TCP mean %.3f ms "
                        "(%+.3f, p95 %.3f, failed %zu); bound serial+1%%+0.5 ms = %.3f: %s\n",
                        baud, count, count == 1 ? " " : "s", wire, direct.Mean, direct.Mean - wire, over.Mean,
                        over.Mean - wire, over.P95, over.Failed, bound, over.Mean <= bound ? "met" : "MISSED");
        }
        // The simulator is stopped before the relay it uses goes out of scope.
        simulator.Stop();
    }
}

void Reconnect()
{
    std::printf("(3) Reconnect: the poll service over MBAP, the peer gone and back\n");
    using namespace zelvo;
    constexpr auto interval = 500ms;
    std::unique_ptr<TSimulatedGasMonitor> monitor = std::make_unique<TSimulatedGasMonitor>();
    const TTcpEndpoint at = monitor->StartOnTcp(TcpLink({"127.0.0.1", 0}, tfMBAP));
    TZelvoSession session{{TComPortProbe(), {}}};
    TPollService service{session};
    std::vector<TPollRead> reads;
    bool failedOpen = false;
    auto readHandle = service.Read.Add([&](const TPollRead& Read) { reads.push_back(Read); });
    std::optional<TClock::time_point> openedAt;
    auto lineHandle = service.Line.Add([&](const TLineEvent& Event) {
        failedOpen = failedOpen || Event.Kind == lkOpenFailed;
        if (Event.Kind == lkBack || Event.Kind == lkOpened)
            openedAt = TClock::now();
    });
    session.Device().iModbusProtokoll = mbpTCP;
    session.Device().oTcpLink.Framing = tfMBAP;
    service.SetAddresses({TSimulatedGasMonitor::DefaultAddress});
    service.SetInterval(interval);
    service.SetPort(at.Text());
    service.OpenLine();
    service.StartPolling();
    // Drives the service by calling Tick, then serves events until the moment Tick names or for at
    // most 5 ms. Done is therefore checked at least every 5 ms. The function returns whether Done
    // held at the end.
    const auto run = [&](std::chrono::milliseconds For, const std::function<bool()>& Done) {
        const auto end = TClock::now() + For;
        while (TClock::now() < end && !Done()) {
            // As the tool's poll loop waits: until the service's next moment.
            const auto next = service.Tick(TClock::now());
            RunUntil(Done, std::min(next, TClock::now() + 5ms));
        }
        return Done();
    };
    // True once any read from index From onward succeeded.
    const auto goodSince = [&](size_t From) {
        return std::any_of(reads.begin() + static_cast<long>(From), reads.end(),
                           [](const TPollRead& Read) { return Read.Outcome.Ok; });
    };
    // Waits up to 5 s for the first good read before anything is timed.
    run(5s, [&] { return goodSince(0); });
    // One read's time, from the reads while the peer is there.
    std::vector<double> readTimes;
    const size_t firstTimed = reads.size();
    run(3s, [] { return false; });
    for (size_t i = firstTimed; i < reads.size(); ++i)
        if (reads[i].Outcome.Ok)
            readTimes.push_back(Ms(reads[i].Outcome.Finished.Steady - reads[i].Outcome.Started.Steady));
    // One read's time is the median of the good reads' Started-to-Finished span over 3 s of
    // polling.
    const double oneRead = Summarize(readTimes, 0).Median;
    std::vector<double> backs;
    std::vector<double> afterOpen;  // from the line's reopening to the good read
    for (int round = 0; round < 8; ++round) {
        // Destroying the monitor takes the peer away. The run then waits up to 10 s for the
        // service to report a failed open.
        monitor.reset();
        failedOpen = false;
        run(10s, [&] { return failedOpen; });
        // Back at a moment unrelated to the retry's rhythm.
        run(std::chrono::milliseconds(37 * round), [] { return false; });
        // Only reads made after the peer's return can count as its first good read.
        const size_t before = reads.size();
        monitor = std::make_unique<TSimulatedGasMonitor>();
        const auto returned = TClock::now();
        monitor->StartOnTcp(TcpLink({"127.0.0.1", at.Port}, tfMBAP));
        openedAt.reset();
        if (!run(10s, [&] { return goodSince(before); }))
            continue;
        const auto good = TClock::now();
        backs.push_back(Ms(good - returned));
        if (openedAt)
            afterOpen.push_back(Ms(good - *openedAt));
    }
    const TFigures f = Summarize(backs, 8 - backs.size());
    // For example, a 500 ms interval plus a 2 ms read gives a bound of 502 ms.
    const double bound = Ms(interval) + oneRead;
    // The bound is checked against the worst round, not the median.
    const double worst = backs.empty() ? 0 : *std::max_element(backs.begin(), backs.end());
    std::printf("  retry interval %lld ms, one read %.3f ms: peer back to first good read median %.1f ms, max %.1f ms "
                "(%zu rounds, failed %zu; reopened to good read median %.3f ms); bound %.1f ms: %s\n",
                static_cast<long long>(interval.count()), oneRead, f.Median, worst, backs.size(), f.Failed,
                Summarize(afterOpen, 0).Median, bound,
                worst <= bound ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv)
{
    // Line buffering makes each result line appear as soon as it is printed, even when stdout is a
    // pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // With no argument all three parts run. With --mbap, --relay or --reconnect only that part
    // runs, and any other argument runs none.
    const std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "--mbap")
        MbapOnLoopback();
    if (only.empty() || only == "--relay")
        RtuThroughDeviceServer();
    if (only.empty() || only == "--reconnect")
        Reconnect();
    return 0;
}
