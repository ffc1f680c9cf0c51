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

}  // namespace

TEST_F(PosixSerialPortIO, SilenceAfterDataEndsARead)
{
    // The second burst waits until the first read is over, so the gap holds
    // whatever the scheduler does; a read that ignored silence would run to
    // the receive timeout and take both bursts.
    SetTimeouts(20, 3000, 1000);
    std::promise<void> firstReadDone;
    auto writer = std::async(std::launch::async, [&] {
        FPty.Write({1, 2, 3});
        firstReadDone.get_future().wait_for(1500ms);
        FPty.Write({4, 5});
    });
    const auto start = TClock::now();
    EXPECT_EQ(Read(), (TFrameData{1, 2, 3}));
    EXPECT_LT(TClock::now() - start, 1500ms);
    firstReadDone.set_value();
    EXPECT_EQ(Read(), (TFrameData{4, 5}));
    writer.get();
}

TEST_F(PosixSerialPortIO, GapShorterThanTheIntervalKeepsReading)
{
    SetTimeouts(500, 3000, 1000);
    auto writer = std::async(std::launch::async, [&] { FPty.WriteBursts({{1, 2, 3}, {4, 5}}, 20ms); });
    EXPECT_EQ(Read(), (TFrameData{1, 2, 3, 4, 5}));
    writer.get();
}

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
    ASSERT_TRUE(FPty.SlaveHasInput(2s));
    FPort->Purge(true, false);
    EXPECT_TRUE(Read().empty());
    // Counted, so that a late reply thrown away shows in the counters.
    EXPECT_EQ(FPort->DiscardedInput(), 3u);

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

TEST(PosixSerialPortRelay, TwoPortsOpenedByPathTalkBothWays)
{
    testsupport::TPtyRelay cable;
    std::error_code error;
    auto a = TPosixSerialPort::Open(cable.PathA(), error);
    ASSERT_TRUE(a) << error.message();
    auto b = TPosixSerialPort::Open(cable.PathB(), error);
    ASSERT_TRUE(b) << error.message();
    for (auto* port : {a.get(), b.get()}) {
        ASSERT_FALSE(port->Configure({}));
        ASSERT_FALSE(port->SetTimeouts({50, 2000, 1000}));
    }
    const TFrameData request{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
    const TFrameData reply{0x01, 0x03, 0x02, 0x12, 0x34, 0xB5, 0x33};
    auto far = std::async(std::launch::async, [&] {
        TFrameData buffer(64);
        buffer.resize(static_cast<size_t>(b->Read(buffer.data(), 64)));
        b->Write(reply.data(), static_cast<int32_t>(reply.size()));
        return buffer;
    });
    EXPECT_EQ(a->Write(request.data(), static_cast<int32_t>(request.size())), 8);
    TFrameData answer(64);
    answer.resize(static_cast<size_t>(a->Read(answer.data(), 64)));
    EXPECT_EQ(far.get(), request);
    EXPECT_EQ(answer, reply);
}
