// The bus scan against the simulated gas monitor over a pseudo-terminal, on
// a line where nobody answers, and cancelled half-way.

#include "device/bus_scanner.h"
#include "sim/simulated_gas_monitor.h"

#include "modbus/errors.h"
#include "modbus/event_loop.h"
#include "support/pty_pair.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using namespace std::chrono_literals;

// Collects every progress report and the error passed to OnFinished; Wait runs the event loop
// until OnFinished has fired, or returns false after 10 s.
struct TScanRun {
    std::vector<TScanProgress> Progress;
    std::string Error;
    bool Finished = false;

    // The handlers capture this, so a TScanRun must outlive its scanner's scan and must not be
    // copied or moved.
    explicit TScanRun(TBusScanner& Scanner)
    {
        Scanner.OnProgress = [this](const TScanProgress& P) { Progress.push_back(P); };
        Scanner.OnFinished = [this](const std::string& E) {
            Error = E;
            Finished = true;
        };
    }
    bool Wait() { return rezidiz::RunUntil([this] { return Finished; }, 10s); }
};

TEST(BusScanner, FindsTheSimulatorAtItsAddressAndInItsProtocol)
{
    for (const TModbusProtokoll Protocol : {mbpRTU, mbpAscii}) {
        TSimulatedGasMonitor Monitor;
        Monitor.SetAddress(17);
        Monitor.Connection().SetTransmissionMode(Protocol == mbpAscii ? rezidiz::tmASCII : rezidiz::tmRTU);
        Monitor.Connection().SetMinimumSilentInterval(5);  // a quick device
        const std::string Path = Monitor.StartOnPseudoTerminal();

        TBusScanner Scanner;
        TScanRun Run(Scanner);
        // Two addresses, two protocols and two rates make 8 tries, hence the 8 progress reports
        // checked below; the last value is the time each try waits for an answer.
        Scanner.Start({Path, {16, 17}, {mbpRTU, mbpAscii}, {9600, 19200}, 100ms});
        ASSERT_TRUE(Run.Wait());
        EXPECT_EQ(Run.Error, "");
        // A pseudo-terminal has no rate: the device answers at both.
        ASSERT_EQ(Scanner.Hits().size(), 2u) << Protocol;
        for (const TScanHit& Hit : Scanner.Hits()) {
            EXPECT_EQ(Hit.Address, 17);
            EXPECT_EQ(Hit.Protocol, Protocol);
            EXPECT_EQ(Hit.Generation, std::optional<uint16_t>(96));
            EXPECT_EQ(Hit.Type, "Zelvo-Protokoll 1");
        }
        // Hits come in the order the rates were tried.
        EXPECT_EQ(Scanner.Hits()[0].BaudRate, 9600u);
        EXPECT_EQ(Scanner.Hits()[1].BaudRate, 19200u);
        ASSERT_EQ(Run.Progress.size(), 8u);
        EXPECT_EQ(Run.Progress.back().Done, 8u);
        EXPECT_EQ(Run.Progress.back().Left, 0ms);
        EXPECT_FALSE(Scanner.Running());
    }
}

TEST(BusScanner, ASilentLineTimesOutEachTryAndReportsTheTimeLeft)
{
    testsupport::TPtyPair Line;
    TBusScanner Scanner;
    TScanRun Run(Scanner);
    const auto Began = std::chrono::steady_clock::now();
    // Four addresses with one protocol and one rate give 4 tries of up to 30 ms each.
    Scanner.Start({Line.SlavePath(), {1, 2, 3, 4}, {mbpRTU}, {9600}, 30ms});
    EXPECT_TRUE(Scanner.Running());
    // Before any try has ended the estimate is 4 × 30 ms = 120 ms.
    EXPECT_EQ(Scanner.Progress().Left, 120ms);  // before any try ended: a timeout each
    ASSERT_TRUE(Run.Wait());
    EXPECT_GE(std::chrono::steady_clock::now() - Began, 120ms);
    EXPECT_TRUE(Scanner.Hits().empty());
    ASSERT_EQ(Run.Progress.size(), 4u);
    // After the first try the estimate is its time for each of the three left.
    EXPECT_GE(Run.Progress[0].Left, 3 * 25ms);
    EXPECT_LE(Run.Progress[0].Left, 3 * 200ms);
    EXPECT_EQ(Run.Progress[3].Done, 4u);
}

TEST(BusScanner, CancelStopsMidScan)
{
    testsupport::TPtyPair Line;
    TBusScanner Scanner;
    TScanRun Run(Scanner);
    Scanner.OnProgress = [&](const TScanProgress& P) {
        Run.Progress.push_back(P);
        // Cancelling from inside the third report must stop the scan before a fourth report.
        if (P.Done == 3)
            Scanner.Cancel();
    };
    // An empty address list means all 247 addresses, so the total is 2 protocols × 247 = 494
    // tries.
    Scanner.Start({Line.SlavePath(), {}, {mbpRTU, mbpAscii}, {9600}, 20ms});
    EXPECT_EQ(Scanner.Progress().Total, 2u * 247u);
    ASSERT_TRUE(Run.Wait());
    EXPECT_TRUE(Scanner.Cancelled());
    EXPECT_EQ(Run.Progress.size(), 3u);
    EXPECT_FALSE(Scanner.Running());
    // The port is free again.
    TBusScanner Again;
    TScanRun Second(Again);
    Again.Start({Line.SlavePath(), {1}, {mbpRTU}, {9600}, 10ms});
    EXPECT_TRUE(Second.Wait());
}

TEST(BusScanner, APortThatCannotBeOpened)
{
    TBusScanner Scanner;
    TScanRun Run(Scanner);
    // A port that cannot be opened makes Start throw at once; the scan never runs and OnFinished
    // is never called.
    try {
        Scanner.Start({"/dev/zelvo-test-missing", {1}, {mbpRTU}, {9600}, 10ms});
        ADD_FAILURE() << "opened";
    } catch (const rezidiz::ERezIdizError& E) {
        EXPECT_STREQ(E.what(), "Could not open serial port\n/dev/zelvo-test-missing: No such file or directory");
    }
    EXPECT_FALSE(Scanner.Running());
    EXPECT_FALSE(Run.Finished);
}

}  // namespace
}  // namespace zelvo
