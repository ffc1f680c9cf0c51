// Traffic records from real exchanges between the link's client and the
// simulated gas monitor over a pseudo-terminal, in RTU and ASCII: every
// outcome the simulator's faults produce, response times and retries, and
// frame times taken on the worker.

#include "modbus/buffer.h"
#include "modbus/client.h"
#include "modbus/connection.h"
#include "modbus/event_loop.h"
#include "modbus/tcp_link.h"
#include "sim/simulated_gas_monitor.h"
#include "support/pty_pair.h"
#include "traffic/traffic_format.h"
#include "traffic/traffic_recorder.h"
#include "traffic/traffic_ring.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using namespace rezidiz;

// Each test runs once per framing, RTU and ASCII, with the simulated monitor and the client's line
// set to the same mode.
class TrafficCaptureTest : public ::testing::TestWithParam<TTransmissionMode> {
protected:
    void SetUp() override
    {
        Monitor.Connection().SetTransmissionMode(GetParam());
        const std::string Path = Monitor.StartOnPseudoTerminal();
        Line.SetTransmissionMode(GetParam());
        Line.SetPort(Path);
        // 150 ms bounds each attempt, so even the unanswered fault cases finish well within Read's
        // 5 s wait.
        Line.SetReceiveTimeout(150);
        Line.SetMinimumSilentInterval(10);
        // Every frame the line sends or judges becomes a ring record, tagged with the line's
        // current modes.
        Line.OnFrameRecord = [this](TModbusConnection* Sender, const TFrameRecord& Frame) {
            Recorder.Record(Frame, Sender->TransmissionMode(), Sender->ConnectionMode());
        };
        Line.Open();
        Client.SetConnection(&Line);
        Client.SetServerAddress(TSimulatedGasMonitor::DefaultAddress);
        // Each finished transaction also goes to the recorder, and Done releases Read's wait.
        Client.OnTransactionProcessed = [this](TModbusClient*, const TTransactionInfo& Info, uint8_t, bool) {
            Recorder.TransactionProcessed(Info);
            Done = true;
        };
    }

    // Done is cleared before the request goes out, so a flag left over from the previous read
    // cannot end the wait early. The event loop then runs until the callback sets Done, and the
    // test fails after 5 s.
    void Read(uint16_t Start, uint16_t Count)
    {
        Done = false;
        Client.ReadHoldingRegisters(Start, Count);
        ASSERT_TRUE(RunUntil([this] { return Done; }, 5s));
    }

    // Each row reads "direction retry outcome", for example "Rx 1 CRC error". With Errors set,
    // only rows whose outcome counts as an error are kept.
    std::vector<std::string> Rows(bool Errors = false) const
    {
        std::vector<std::string> Result;
        for (size_t i = 0; i < Ring.Size(); ++i) {
            const TTrafficFields Fields = TrafficFields(Ring.At(i));
            if (!Errors || IsError(Ring.At(i).Outcome))
                Result.push_back(Fields[tcDirection] + " " + Fields[tcRetry] + " " + Fields[tcOutcome]);
        }
        return Result;
    }

    TSimulatedGasMonitor Monitor;
    TModbusConnection Line;
    TModbusClient Client;
    TTrafficRing Ring;
    TTrafficRecorder Recorder{Ring};
    bool Done = false;
};

TEST_P(TrafficCaptureTest, NormalReplyPairsWithItsRequestAndDecodes)
{
    Read(0, 100);
    ASSERT_EQ(Ring.Size(), 2u);
    const TTrafficRecord& Request = Ring.At(0);
    const TTrafficRecord& Reply = Ring.At(1);
    EXPECT_EQ(Request.TransactionID, Reply.TransactionID);
    const TTrafficFields Tx = TrafficFields(Request);
    const TTrafficFields Rx = TrafficFields(Reply);
    EXPECT_EQ(Tx[tcDirection], "Tx");
    EXPECT_EQ(Tx[tcAddress], "3");
    EXPECT_EQ(Tx[tcFunction], "03 Read Holding Registers");
    EXPECT_EQ(Tx[tcData], "00 00 00 64");
    // The request is address, function, start and count (6 bytes), plus a 2-byte CRC in RTU or a
    // 1-byte LRC in ASCII. The length counts frame bytes, not ASCII characters.
    EXPECT_EQ(Tx[tcLength], GetParam() == tmRTU ? "8" : "7");
    EXPECT_EQ(Tx[tcRetry], "0");
    EXPECT_EQ(Tx[tcResponseTime], "");
    EXPECT_EQ(Rx[tcDirection], "Rx");
    EXPECT_EQ(Rx[tcOutcome], "ok");
    // 100 registers make 200 data bytes after address, function and byte count, so the data begins
    // with the byte count C8 (200).
    EXPECT_EQ(Rx[tcLength], std::to_string(3 + 200 + (GetParam() == tmRTU ? 2 : 1)));
    EXPECT_TRUE(Rx[tcData].starts_with("C8 "));
    // Raw bytes are the wire form: ASCII shows the characters.
    EXPECT_EQ(Rx[tcRaw].substr(0, 2), GetParam() == tmRTU ? "03" : "3A");
    ASSERT_TRUE(Reply.ResponseTime);
    EXPECT_GT(*Reply.ResponseTime, 0us);
    EXPECT_LT(*Reply.ResponseTime, 1s);
    EXPECT_LE(Request.Time, Reply.Time);
}

// On a Modbus TCP line each frame keeps the MBAP header it went under: the
// client's request and the reply share a transaction id, and the raw bytes
// are those that went over TCP.
TEST(TrafficCaptureMbap, RequestAndReplyShowTheirHeader)
{
    TSimulatedGasMonitor Monitor;
    TTcpLinkSettings Serving;
    // Port 0 lets the system choose, and StartOnTcp reports the endpoint actually used.
    Serving.Endpoint = {"127.0.0.1", 0};
    const TTcpEndpoint Where = Monitor.StartOnTcp(Serving);
    TTcpLinkSettings Settings;
    Settings.Endpoint = Where;
    TModbusConnection Line;
    UseTcpLink(Line, Settings);
    Line.SetReceiveTimeout(1000);
    TTrafficRing Ring;
    TTrafficRecorder Recorder{Ring};
    Line.OnFrameRecord = [&](TModbusConnection* Sender, const TFrameRecord& Frame) {
        Recorder.Record(Frame, Sender->TransmissionMode(), Sender->ConnectionMode());
    };
    Line.Open();
    TModbusClient Client;
    Client.SetConnection(&Line);
    Client.SetServerAddress(TSimulatedGasMonitor::DefaultAddress);
    int Done = 0;
    Client.OnTransactionProcessed = [&](TModbusClient*, const TTransactionInfo& Info, uint8_t, bool) {
        Recorder.TransactionProcessed(Info);
        ++Done;
    };
    // Two reads are made, and only the second pair is checked, so its transaction id is 2.
    for (int i = 0; i < 2; ++i) {
        Client.ReadHoldingRegisters(0, 2);
        ASSERT_TRUE(RunUntil([&] { return Done > i; }, 5s));
    }
    ASSERT_EQ(Ring.Size(), 4u);
    const TTrafficFields Tx = TrafficFields(Ring.At(2));
    const TTrafficFields Rx = TrafficFields(Ring.At(3));
    EXPECT_EQ(Tx[tcMbap], "transaction 2, unit 3");
    EXPECT_EQ(Rx[tcMbap], "transaction 2, unit 3");
    // The bytes are 00 02 for the transaction, 00 00 for the protocol, and 00 06 for the length
    // (unit plus 5 PDU bytes). Then come unit 03, function 03, start 0000 and count 0002, with no
    // CRC over TCP.
    EXPECT_EQ(Tx[tcRaw], "00 02 00 00 00 06 03 03 00 00 00 02");
    EXPECT_EQ(Rx[tcOutcome], "ok");
    // The reply's length 7 covers unit, function, byte count 04 and four data bytes.
    EXPECT_TRUE(Rx[tcRaw].starts_with("00 02 00 00 00 07 03 03 04 ")) << Rx[tcRaw];
    EXPECT_NE(TrafficLine(Ring.At(2)).find("addr 3  transaction 2, unit 3"), std::string::npos);
    Line.Close();
    Monitor.Stop();
}

// One case: the simulator fault, the line's retry setting, and the rows expected from it.
struct TFaultCase {
    const char* Fault;
    uint32_t Retries;
    std::vector<std::string> Rows;  // direction, retry, outcome
};

TEST_P(TrafficCaptureTest, EachFaultIsClassified)
{
    const bool Rtu = GetParam() == tmRTU;
    const std::string Check = Rtu ? "CRC error" : "LRC error";
    // With a retry setting of 2, a failing read shows two attempts numbered 0 and 1; with 1, it
    // shows only one. A reply from the wrong address is listed as unmatched, and the request still
    // times out afterwards.
    const std::vector<TFaultCase> Cases{
        {"silent", 2, {"Tx 0 ", "Rx 0 timeout (no reply)", "Tx 1 ", "Rx 1 timeout (no reply)"}},
        {"bad-crc", 2, {"Tx 0 ", "Rx 0 " + Check, "Tx 1 ", "Rx 1 " + Check}},
        {"truncate", 1, {"Tx 0 ", "Rx 0 damaged frame"}},
        {"exception:2", 1, {"Tx 0 ", "Rx 0 exception"}},
        {"echo", 1, {"Tx 0 ", "Rx 0 echo detected"}},
        {"wrong-address", 1, {"Tx 0 ", "Rx 0 unmatched reply", "Rx 0 timeout (no reply)"}},
    };
    for (const TFaultCase& Case : Cases) {
        SCOPED_TRACE(Case.Fault);
        // The ring is cleared for each case, so each case compares only its own rows.
        Ring.Clear();
        Monitor.SetFault(*ParseSimulatedFault(Case.Fault));
        Line.SetMaxRetries(Case.Retries);
        Read(0, 100);
        EXPECT_EQ(Rows(), Case.Rows);
    }
}

TEST_P(TrafficCaptureTest, ExceptionReplyNamesItsCode)
{
    Monitor.SetFault(*ParseSimulatedFault("exception:2"));
    Read(0, 100);
    ASSERT_EQ(Ring.Size(), 2u);
    EXPECT_EQ(TrafficFields(Ring.At(1))[tcFunction], "83 Exception 02 Illegal data address");
}

TEST_P(TrafficCaptureTest, ACrcErrorThatARetryHidStaysListed)
{
    // The second read's damaged reply keeps its own row, ahead of the retry's good reply, even
    // though the transaction ends well.
    Monitor.SetFault({sfBadCrc, 0, 2});  // every second reply
    Line.SetMaxRetries(2);
    Read(0, 10);  // first reply good
    Read(0, 10);  // second damaged, its retry good
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Tx 0 ", "Rx 0 ok", "Tx 0 ", "Rx 0 " +
                                                    std::string(GetParam() == tmRTU ? "CRC error" : "LRC error"),
                                                "Tx 1 ", "Rx 1 ok"}));
}

// The name generator gives the instances the suffixes RTU and ASCII instead of index numbers.
INSTANTIATE_TEST_SUITE_P(Framing, TrafficCaptureTest, ::testing::Values(tmRTU, tmASCII),
                         [](const auto& Info) { return Info.param == tmRTU ? "RTU" : "ASCII"; });

TEST(TrafficCapture, FrameTimeIsTakenOnTheWorkerNotAtDelivery)
{
    testsupport::TPtyPair Pair;
    // The far end answers from a thread of its own while the main thread is busy.
    std::thread Peer([&Pair] {
        // The peer waits up to 2 s for the 8-byte RTU request. If less arrives, it gives up
        // without answering, so join still returns.
        if (Pair.Read(8, 2s).size() != 8)
            return;
        TModbusBuffer Reply(16);
        for (const uint8_t Byte : {0x03, 0x03, 0x02, 0x00, 0x2A})
            Reply.PutByte(Byte);
        // The CRC is appended low byte first, as RTU sends it.
        Reply.PutWordLoHi(Reply.CRC16());
        Pair.Write(TFrameData(Reply.StartPtr(), Reply.StartPtr() + Reply.Size()));
    });
    TTrafficRing Ring;
    TTrafficRecorder Recorder(Ring);
    TModbusConnection Line;
    Line.SetPort(Pair.SlavePath());
    Line.SetMinimumSilentInterval(10);
    Line.OnFrameRecord = [&](TModbusConnection* Sender, const TFrameRecord& Frame) {
        Recorder.Record(Frame, Sender->TransmissionMode(), Sender->ConnectionMode());
    };
    Line.Open();
    TModbusClient Client;
    Client.SetConnection(&Line);
    Client.SetServerAddress(3);
    Client.ReadHoldingRegisters(0, 1);
    // Sleeping blocks the main thread's event loop, so the worker reads the reply but it cannot be
    // delivered yet.
    std::this_thread::sleep_for(300ms);
    const auto Busy = std::chrono::system_clock::now();
    EXPECT_TRUE(RunUntil([&Ring] { return Ring.Size() == 2; }, 2s));
    Peer.join();
    ASSERT_EQ(Ring.Size(), 2u);
    EXPECT_EQ(Ring.At(1).Outcome, toReply);
    // A time taken at delivery would fall after Busy. A stamp more than 150 ms before Busy can
    // only come from the worker's read.
    EXPECT_LT(Ring.At(1).Time, Busy - 150ms);
    ASSERT_TRUE(Ring.At(1).ResponseTime);
    // The response time is also measured on the worker, so the 300 ms sleep is not part of it.
    EXPECT_LT(*Ring.At(1).ResponseTime, 150ms);
}

}  // namespace
}  // namespace zelvo
