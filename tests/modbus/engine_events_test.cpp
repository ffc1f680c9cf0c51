// The worker's events reassigned by the main thread while traffic flows: a
// call must run a whole handler, the old one or the new one, and the line
// must go on undisturbed. Mostly a case for the ThreadSanitizer build, which
// runs it with the other engine tests.

#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace rezidiz::test {
namespace {

TEST(EngineEvents, HandlersSwappedDuringTrafficRunWhole)
{
    constexpr size_t Transactions = 30;
    const std::string Query = "01 03 00 00 00 01 84 0A";
    const TFrameData Answer = RtuFrame("01 03 02 12 34");
    TPtyLine line;
    // A loaded machine may delay the device past a timeout now and then.
    line.Connection.SetMaxRetries(3);
    line.Connection.Open();

    std::atomic<bool> done = false;
    std::thread device([&] {
        while (!done) {
            if (ToHex(ReadBurst(line.Pty.Master(), 50ms)) == Query)
                line.Pty.Write(Answer);
        }
    });

    std::atomic<int> before = 0, after = 0, incoming = 0;
    for (size_t i = 0; i < Transactions; ++i)
        line.Enqueue(1, "03 00 00 00 01");
    for (int round = 0; line.Client.Infos.size() < Transactions && round < 100000; ++round) {
        switch (round % 3) {
        case 0:
            line.Connection.OnBeforeFrameSendAsync = [&](TModbusConnection*) { ++before; };
            line.Connection.OnAfterFrameSendAsync = nullptr;
            break;
        case 1:
            line.Connection.OnAfterFrameSendAsync = [&](TModbusConnection*) { ++after; };
            line.Connection.OnPreprocessIncomingFrame = [&](TModbusConnection*, uint8_t*, int32_t, int32_t&) {
                ++incoming;
            };
            break;
        default:
            line.Connection.OnBeforeFrameSendAsync = nullptr;
            line.Connection.OnPreprocessIncomingFrame = nullptr;
            break;
        }
        RunUntil([] { return false; }, 1ms);
    }
    done = true;
    device.join();

    ASSERT_EQ(line.Client.Infos.size(), Transactions);
    for (const TTransactionInfo& info : line.Client.Infos)
        EXPECT_EQ(info.Reply, srNormalReply);
    EXPECT_LE(before.load(), int(Transactions));
    EXPECT_LE(after.load(), int(Transactions));
}

}  // namespace
}  // namespace rezidiz::test
