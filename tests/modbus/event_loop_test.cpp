#include "modbus/delivery_channel.h"
#include "modbus/event_loop.h"
#include "modbus/main_thread_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <thread>

using namespace rezidiz;
using namespace std::chrono_literals;

namespace {

std::chrono::nanoseconds ThreadCpuTime()
{
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return std::chrono::seconds(Now.tv_sec) + std::chrono::nanoseconds(Now.tv_nsec);
}

}  // namespace

// Also while a result is awaited, when the loop spins a moment first: the
// spin is bounded, and a limit given as a moment is kept as one given as a
// duration.
TEST(EventLoop, RunUntilEndsAtItsTimeLimitAndSleepsMeanwhile)
{
    struct TCase {
        const char* Name;
        int Awaited;
        bool AsMoment;
    };
    for (const TCase& Case : {TCase{"nothing awaited", 0, false}, TCase{"a result awaited, a moment", 1, true}}) {
        SCOPED_TRACE(Case.Name);
        TMainThreadDispatcher::Instance().AddAwaited(Case.Awaited);
        const auto Start = std::chrono::steady_clock::now();
        const auto CpuStart = ThreadCpuTime();
        EXPECT_FALSE(Case.AsMoment ? RunUntil([] { return false; }, Start + 300ms)
                                   : RunUntil([] { return false; }, 300ms));
        const auto Elapsed = std::chrono::steady_clock::now() - Start;
        const auto Cpu = ThreadCpuTime() - CpuStart;
        TMainThreadDispatcher::Instance().AddAwaited(-Case.Awaited);

        EXPECT_GE(Elapsed, 300ms);
        EXPECT_LT(Elapsed, 3s);
        EXPECT_LT(Cpu, 100ms) << "RunUntil spun instead of sleeping";
    }
}

// The loop wakes for a delivered call that meets the condition, and for a
// condition changed elsewhere when the changer calls Wake().
TEST(EventLoop, RunUntilReturnsOnceTheConditionHolds)
{
    struct TCase {
        const char* Name;
        std::function<void(TDeliveryChannel&, std::atomic<bool>&)> MeetCondition;
    };
    const TCase Cases[] = {
        {"posted call", [](TDeliveryChannel& Channel, std::atomic<bool>& Flag) {
             Channel.Post([&Flag] { Flag = true; });
         }},
        {"flag and Wake", [](TDeliveryChannel&, std::atomic<bool>& Flag) {
             Flag = true;
             TMainThreadDispatcher::Instance().Wake();
         }},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TDeliveryChannel Channel;
        std::atomic<bool> Flag = false;
        std::thread Worker([&] {
            std::this_thread::sleep_for(30ms);
            Case.MeetCondition(Channel, Flag);
        });
        const auto Start = std::chrono::steady_clock::now();
        EXPECT_TRUE(RunUntil([&] { return Flag.load(); }, 20s));
        EXPECT_LT(std::chrono::steady_clock::now() - Start, 10s);
        Worker.join();
    }
}

// A call posted while a round runs waits for the next round, so a worker that
// never stops posting cannot keep ProcessMessages from returning.
TEST(EventLoop, ProcessMessagesRunsOnlyWhatWasPostedBeforeIt)
{
    TDeliveryChannel Channel;
    int Runs = 0;
    std::function<void()> Repost = [&] {
        ++Runs;
        Channel.Post([&] { Repost(); });
    };
    Channel.Post([&] { Repost(); });

    EXPECT_EQ(ProcessMessages(), 1u);
    EXPECT_EQ(ProcessMessages(), 1u);
    EXPECT_EQ(Runs, 2);
    EXPECT_EQ(Channel.PendingCount(), 1u);
}
