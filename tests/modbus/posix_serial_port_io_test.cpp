// Reading and writing through the POSIX serial port over real pseudo-terminals:
// frame delimiting by silence, time limits, cancel and a vanishing port.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "modbus/posix_serial_port.h"
#include "support/pty_pair.h"
#include "support/pty_relay.h"

using namespace std::chrono_literals;
using rezidiz::TFrameData;
using rezidiz::TPosixSerialPort;
using rezidiz::TSerialTimeouts;
using testsupport::TPtyPair;

namespace {

using TClock = std::chrono::steady_clock;

// Generous bound that only a hang exceeds.
constexpr auto Prompt = 2s;

class PosixSerialPortIO : public testing::Test {
protected:
    void SetUp() override
    {
        std::error_code error;
        FPort = TPosixSerialPort::Open(FPty.SlavePath(), error);
        ASSERT_TRUE(FPort) << error.message();
        ASSERT_FALSE(FPort->Configure({}));
    }

    void SetTimeouts(uint32_t Interval, uint32_t Receive, uint32_t Send)
    {
        ASSERT_FALSE(FPort->SetTimeouts(TSerialTimeouts{Interval, Receive, Send}));
    }

    TFrameData Read(int32_t Capacity = 256)
    {
        TFrameData buffer(static_cast<size_t>(Capacity));
        buffer.resize(static_cast<size_t>(FPort->Read(buffer.data(), Capacity)));
        return buffer;
    }

    TPtyPair FPty;
    std::unique_ptr<TPosixSerialPort> FPort;
};

struct TGapCase {
    const char* Name;
    uint32_t Interval;
    std::chrono::milliseconds Pause;
    std::vector<TFrameData> Reads;
};

const TGapCase GapCases[] = {
    {"GapLongerThanIntervalSplits", 20, 70ms, {{1, 2, 3}, {4, 5}}},
    {"GapShorterThanIntervalJoins", 100, 20ms, {{1, 2, 3, 4, 5}}},
};

class PosixSerialPortGap : public PosixSerialPortIO, public testing::WithParamInterface<TGapCase> {};

}  // namespace

TEST_P(PosixSerialPortGap, SilenceDelimitsReads)
{
    const TGapCase& c = GetParam();
    SetTimeouts(c.Interval, 2000, 1000);
    auto writer = std::async(std::launch::async, [&] { FPty.WriteBursts({{1, 2, 3}, {4, 5}}, c.Pause); });
    std::vector<TFrameData> reads;
    for (size_t i = 0; i < c.Reads.size(); ++i)
        reads.push_back(Read());
    writer.get();
    EXPECT_EQ(reads, c.Reads);
}

INSTANTIATE_TEST_SUITE_P(Table, PosixSerialPortGap, testing::ValuesIn(GapCases),
                         [](const testing::TestParamInfo<TGapCase>& info) { return info.param.Name; });

TEST_F(PosixSerialPortIO, SilentLineReturnsNothingAtTheReceiveTimeout)
{
    SetTimeouts(20, 60, 1000);
    const auto start = TClock::now();
    EXPECT_TRUE(Read().empty());
    const auto elapsed = TClock::now() - start;
    EXPECT_GE(elapsed, 60ms);
    EXPECT_LT(elapsed, Prompt);
}

TEST_F(PosixSerialPortIO, CapacityEndsAReadAndTheRestWaits)
{
    // A gap or the total limit would take seconds; only capacity ends it early.
    SetTimeouts(5000, 10000, 1000);
    FPty.Write({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    const auto start = TClock::now();
    EXPECT_EQ(Read(4), (TFrameData{1, 2, 3, 4}));
    EXPECT_EQ(Read(6), (TFrameData{5, 6, 7, 8, 9, 10}));
    EXPECT_LT(TClock::now() - start, 2500ms);
}

TEST_F(PosixSerialPortIO, WrittenBytesReachTheFarEnd)
{
    SetTimeouts(20, 500, 500);
    const TFrameData frame{0x01, 0x03, 0x00, 0x00, 0x00, 0x64, 0x44, 0x21};
    EXPECT_EQ(FPort->Write(frame.data(), static_cast<int32_t>(frame.size())), 8);
    EXPECT_EQ(FPty.Read(frame.size(), 1s), frame);
}

TEST_F(PosixSerialPortIO, CancelWakesAReadWithoutTimeLimit)
{
    SetTimeouts(20, 0, 0);
    auto reader = std::async(std::launch::async, [&] { return Read(); });
    EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout) << "read ended by itself";
    FPort->Cancel();
    ASSERT_EQ(reader.wait_for(Prompt), std::future_status::ready);
    EXPECT_TRUE(reader.get().empty());
    // Later calls return at once, without I/O.
    FPty.Write({1, 2});
    EXPECT_TRUE(Read().empty());
    const uint8_t byte = 0;
    EXPECT_EQ(FPort->Write(&byte, 1), 0);
}

TEST_F(PosixSerialPortIO, CancelWakesABlockedWrite)
{
    // Nobody reads the master, so the pty's queues fill and the write waits.
    SetTimeouts(20, 0, 0);
    const TFrameData big(1 << 20, 0x55);
    auto writer = std::async(std::launch::async, [&] { return FPort->Write(big.data(), static_cast<int32_t>(big.size())); });
    EXPECT_EQ(writer.wait_for(50ms), std::future_status::timeout) << "write ended by itself";
    FPort->Cancel();
    ASSERT_EQ(writer.wait_for(Prompt), std::future_status::ready);
    const int32_t written = writer.get();
    EXPECT_GT(written, 0);
    EXPECT_LT(written, static_cast<int32_t>(big.size()));
}

TEST_F(PosixSerialPortIO, WriteGivesUpAtTheSendTimeout)
{
    SetTimeouts(20, 0, 60);
    const TFrameData big(1 << 20, 0x55);
    const auto start = TClock::now();
    const int32_t written = FPort->Write(big.data(), static_cast<int32_t>(big.size()));
    const auto elapsed = TClock::now() - start;
    EXPECT_GT(written, 0);
    EXPECT_LT(written, static_cast<int32_t>(big.size()));
    EXPECT_GE(elapsed, 60ms);
    EXPECT_LT(elapsed, Prompt);
}

TEST_F(PosixSerialPortIO, PurgeDropsInputAndEndsAPendingRead)
{
    SetTimeouts(20, 60, 1000);
    FPty.Write({1, 2, 3});
    std::this_thread::sleep_for(20ms);
    FPort->Purge(true, false);
    EXPECT_TRUE(Read().empty());

    SetTimeouts(20, 0, 1000);
    auto reader = std::async(std::launch::async, [&] { return Read(); });
    EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout);
    FPort->Purge(true, false);
    ASSERT_EQ(reader.wait_for(Prompt), std::future_status::ready);
    EXPECT_TRUE(reader.get().empty());
    // A purge aborts only the read it met, not the next one.
    SetTimeouts(20, 500, 1000);
    FPty.Write({7});
    EXPECT_EQ(Read(), TFrameData{7});
}

TEST_F(PosixSerialPortIO, VanishedPortIsAnErrorNotAnEmptyRead)
{
    SetTimeouts(20, 0, 0);
    auto reader = std::async(std::launch::async, [&] { return Read(); });
    EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout);
    FPty.CloseMaster();
    ASSERT_EQ(reader.wait_for(Prompt), std::future_status::ready);
    EXPECT_THROW(reader.get(), std::system_error);
    // It stays gone: every later call says so at once.
    EXPECT_THROW(Read(), std::system_error);
    const uint8_t byte = 0;
    EXPECT_THROW(FPort->Write(&byte, 1), std::system_error);
}

TEST_F(PosixSerialPortIO, TimeoutsChangeWhileReading)
{
    // Another thread re-programs the port while the worker reads; each read
    // takes the limits that hold when it begins.
    SetTimeouts(20, 30, 1000);
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        for (uint32_t i = 0; !stop; ++i) {
            EXPECT_FALSE(FPort->SetTimeouts({20, 20 + i % 20, 1000}));
            EXPECT_FALSE(FPort->Configure({}));
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(Read().empty());
    stop = true;
    changer.join();
}

TEST(PosixSerialPortRelay, TwoPortsOpenedByPathTalkWithGapsKept)
{
    testsupport::TPtyRelay cable;
    std::error_code error;
    auto a = TPosixSerialPort::Open(cable.PathA(), error);
    ASSERT_TRUE(a) << error.message();
    auto b = TPosixSerialPort::Open(cable.PathB(), error);
    ASSERT_TRUE(b) << error.message();
    for (auto* port : {a.get(), b.get()}) {
        ASSERT_FALSE(port->Configure({}));
        ASSERT_FALSE(port->SetTimeouts({20, 1000, 1000}));
    }
    const uint8_t request[] = {0x01, 0x03, 0x00};
    const uint8_t reply[] = {0x01, 0x83, 0x02};
    auto far = std::async(std::launch::async, [&] {
        uint8_t buffer[16];
        const int32_t n = b->Read(buffer, sizeof buffer);
        b->Write(reply, 2);
        std::this_thread::sleep_for(60ms);
        b->Write(reply + 2, 1);
        return TFrameData(buffer, buffer + n);
    });
    EXPECT_EQ(a->Write(request, 3), 3);
    uint8_t buffer[16];
    const int32_t first = a->Read(buffer, sizeof buffer);
    const int32_t second = a->Read(buffer + first, sizeof buffer - first);
    EXPECT_EQ(far.get(), TFrameData(request, request + 3));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(TFrameData(buffer, buffer + 3), TFrameData(reply, reply + 3));
}
