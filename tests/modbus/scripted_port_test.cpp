// The scripted port stands in for the line in the engine's unit tests, so its
// timing must match the real port's contract.

#include "support/scripted_port.h"

#include <gtest/gtest.h>

#include <future>

using namespace std::chrono_literals;
using rezidiz::TFrameData;
using testsupport::TScriptedPort;

namespace {

using TClock = std::chrono::steady_clock;

// Reads once into a buffer of Capacity bytes, then trims it to the count Read returned, so an
// empty result means the read returned no bytes.
TFrameData ReadFrom(TScriptedPort& Port, int32_t Capacity = 256)
{
    TFrameData buffer(static_cast<size_t>(Capacity));
    buffer.resize(static_cast<size_t>(Port.Read(buffer.data(), Capacity)));
    return buffer;
}

}  // namespace

TEST(ScriptedPort, RepliesHonourReceiveTimeoutAndCapacity)
{
    TScriptedPort port;
    // A false result is taken as success here. The first read below is expected to give up empty
    // after at least 60 ms, before the reply queued for 100 ms is due.
    ASSERT_FALSE(port.SetTimeouts({20, 60, 100}));
    port.QueueReply({1, 2, 3, 4, 5}, 100ms);  // later than one receive timeout
    const auto start = TClock::now();
    EXPECT_TRUE(ReadFrom(port).empty());
    EXPECT_GE(TClock::now() - start, 60ms);
    // Capacity 3 takes only the first three of the five bytes; the last two stay queued for the
    // following read.
    EXPECT_EQ(ReadFrom(port, 3), (TFrameData{1, 2, 3}));
    EXPECT_GE(TClock::now() - start, 100ms);
    EXPECT_EQ(ReadFrom(port), (TFrameData{4, 5}));
}

TEST(ScriptedPort, PurgeAndCancelEndAPendingRead)
{
    TScriptedPort port;
    ASSERT_FALSE(port.SetTimeouts({20, 0, 0}));
    // Runs the read on another thread so the test can see that it is still blocked after 30 ms and
    // that Purge, then Cancel, ends it with no data.
    auto reader = std::async(std::launch::async, [&] { return ReadFrom(port); });
    EXPECT_EQ(reader.wait_for(30ms), std::future_status::timeout);
    port.Purge(true, false);
    ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
    EXPECT_TRUE(reader.get().empty());

    reader = std::async(std::launch::async, [&] { return ReadFrom(port); });
    EXPECT_EQ(reader.wait_for(30ms), std::future_status::timeout);
    port.Cancel();
    ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
    EXPECT_TRUE(reader.get().empty());
    // Queued after Cancel to show the port stays dead: even a reply due at once yields nothing.
    port.QueueReply({1}, 0ms);
    EXPECT_TRUE(ReadFrom(port).empty()) << "a cancelled port does no more I/O";
}

TEST(ScriptedPort, PlaysADeviceShortWritesAndALostPort)
{
    TScriptedPort port;
    ASSERT_FALSE(port.SetTimeouts({20, 200, 200}));
    rezidiz::TSerialLineSettings settings;
    // RTS-toggle flow control is accepted and leaves RTS low; DTR/DSR makes Configure return true,
    // the opposite of the false that means success above.
    settings.FlowControl = rezidiz::fcRtsToggle;
    ASSERT_FALSE(port.Configure(settings));
    EXPECT_FALSE(port.RTS());
    settings.FlowControl = rezidiz::fcDtrDsr;
    EXPECT_TRUE(port.Configure(settings));

    // Each write queues an echo of the written bytes 5 ms later, so the next read returns the
    // frame just sent.
    port.OnWrite = [](TScriptedPort& Port, const TFrameData& Written) {
        TFrameData echo = Written;
        Port.QueueReply(echo, 5ms);
    };
    const TFrameData frame{1, 3, 0, 0, 0, 1};
    EXPECT_EQ(port.Write(frame.data(), 6), 6);
    EXPECT_EQ(ReadFrom(port), frame);

    // Scripts the next write to take only two bytes. Written() keeps what actually went out on
    // each write: here the whole first frame, then its two-byte prefix.
    port.QueueWrite({0ms, 2, false});
    EXPECT_EQ(port.Write(frame.data(), 6), 2);
    EXPECT_EQ(port.Written(), (std::vector<TFrameData>{frame, {1, 3}}));

    // A scripted reply standing for a lost port: after it, reads, writes and RTS changes all throw
    // std::system_error.
    port.QueueReply({5ms, {}, true});
    EXPECT_THROW(ReadFrom(port), std::system_error);
    EXPECT_THROW(port.Write(frame.data(), 6), std::system_error);
    EXPECT_THROW(port.SetRTS(true), std::system_error);
}
