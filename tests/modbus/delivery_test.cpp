/*
 * Checks how delivery channels carry calls from any thread to the main thread, where
 * ProcessMessages, RunUntil or DeliverPending on the process-wide TMainThreadDispatcher runs them.
 * Calls keep their global posting order across channels, and a call's captured payload is freed
 * right after it runs or, if it never runs, when its channel is destroyed. An exception from a
 * call goes to the handler set with SetExceptionHandler, or to stderr without one, and delivery
 * goes on. The dispatcher's wake-up is called once per delivery round, however many posts arrive
 * in it.
 */
#include "modbus/delivery_channel.h"
#include "modbus/errors.h"
#include "modbus/event_loop.h"
#include "modbus/exception_handler.h"
#include "modbus/main_thread_dispatcher.h"

#include "support/delivery_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace rezidiz;
using namespace rezidiz::testing;
using namespace std::chrono_literals;

TEST(Delivery, KeepsPostingOrderWithinAndAcrossChannels)
{
    constexpr int Count = 20000;
    TDeliveryChannel First;
    TDeliveryChannel Second;
    const std::thread::id MainThread = std::this_thread::get_id();
    std::vector<int> Seen;
    int OffMainThread = 0;

    std::thread Worker([&] {
        for (int I = 0; I < Count; ++I) {
            (I % 3 == 0 ? Second : First).Post([&, I] {
                Seen.push_back(I);
                OffMainThread += std::this_thread::get_id() != MainThread;
            });
        }
    });
    // RunUntil delivers calls on this thread until every call is seen or 20 seconds pass; the join
    // comes after it.
    const bool AllSeen = RunUntil([&] { return Seen.size() == Count; }, 20s);
    Worker.join();

    ASSERT_TRUE(AllSeen) << Seen.size();
    for (int I = 0; I < Count; ++I)
        ASSERT_EQ(Seen[I], I);
    // All calls ran on the main thread, none on the worker that posted them.
    EXPECT_EQ(OffMainThread, 0);
}

// The payload lives while its call runs and is freed right after it, before
// the next call, whether the call returns or throws; an exception goes to the
// handler and delivery goes on.
TEST(Delivery, FreesThePayloadAfterItsCallWhateverHappens)
{
    for (bool Throws : {false, true}) {
        SCOPED_TRACE(Throws ? "call throws" : "call returns");
        TRecordedExceptions Errors;
        TDeliveryChannel Channel;
        std::atomic<int> Alive = 0;
        int AliveDuringCall = -1;
        int AliveInNextCall = -1;

        // The payload moves into the call; the shared counter stays at 1 while it lives.
        Channel.Post([&, P = std::make_unique<TCountedPayload>(Alive)] {
            AliveDuringCall = P->Alive;
            if (Throws)
                RaiseError(msg::InternalError);
        });
        Channel.Post([&] { AliveInNextCall = Alive; });
        EXPECT_EQ(Alive, 1);

        EXPECT_EQ(ProcessMessages(), 2u);
        EXPECT_EQ(AliveDuringCall, 1);
        // The payload was already freed when the next call ran.
        EXPECT_EQ(AliveInNextCall, 0);
        EXPECT_EQ(Alive, 0);
        // Only the throwing case reaches the handler, yet both calls were delivered.
        EXPECT_EQ(Errors.Messages, Throws ? std::vector<std::string>{"Internal error"} : std::vector<std::string>{});
    }
}

TEST(Delivery, DropsUnrunCallsAndFreesTheirPayloadsWithTheChannel)
{
    std::atomic<int> Alive = 0;
    bool Ran = false;
    {
        TDeliveryChannel Channel;
        for (int I = 0; I < 3; ++I)
            Channel.Post([&, P = std::make_unique<TCountedPayload>(Alive)] { Ran = true; });
        EXPECT_EQ(Alive, 3);
    }
    // Destroying the channel freed all three payloads and left nothing pending, so no call can run
    // later.
    EXPECT_EQ(Alive, 0);
    EXPECT_FALSE(TMainThreadDispatcher::Instance().HasPending());
    EXPECT_EQ(ProcessMessages(), 0u);
    EXPECT_FALSE(Ran);
}

TEST(Delivery, ACallMayDestroyItsOwnChannel)
{
    std::atomic<int> Alive = 0;
    auto Channel = std::make_unique<TDeliveryChannel>();
    bool LaterRan = false;
    // The first call destroys its own channel while it is being delivered.
    Channel->Post([&] { Channel.reset(); });
    Channel->Post([&, P = std::make_unique<TCountedPayload>(Alive)] { LaterRan = true; });

    // Only the first call runs; the second is dropped with the channel, which also frees its
    // payload.
    EXPECT_EQ(ProcessMessages(), 1u);
    EXPECT_FALSE(LaterRan);
    EXPECT_EQ(Alive, 0);
}

TEST(ExceptionHandler, WithoutAHandlerTheMessageGoesToStderr)
{
    // SetExceptionHandler returns the handler it replaces, restored below before the checks.
    TExceptionHandler Previous = SetExceptionHandler(nullptr);
    TDeliveryChannel Channel;
    bool NextRan = false;
    Channel.Post([] { RaiseError(msg::ValueOutOfRange, 1, 247); });
    Channel.Post([] { throw 42; });
    Channel.Post([&] { NextRan = true; });

    ::testing::internal::CaptureStderr();
    ProcessMessages();
    const std::string Printed = ::testing::internal::GetCapturedStderr();
    SetExceptionHandler(std::move(Previous));

    // A library error prints its formatted message; a thrown int, which is no std::exception,
    // prints "Unknown exception"; the third call still ran.
    EXPECT_EQ(Printed, "Value must be between 1 and 247\nUnknown exception\n");
    EXPECT_TRUE(NextRan);
}

TEST(ExceptionHandler, AHandlerThatThrowsIsReportedOnStderr)
{
    TExceptionHandler Previous = SetExceptionHandler([](std::exception_ptr) { throw std::runtime_error("box failed"); });
    ::testing::internal::CaptureStderr();
    HandleException(std::make_exception_ptr(ERezIdizError(msg::CouldNotOpenPort)));
    const std::string Printed = ::testing::internal::GetCapturedStderr();
    SetExceptionHandler(std::move(Previous));

    // The original message prints first, then the message of the handler's own exception.
    EXPECT_EQ(Printed, "Could not open serial port\nbox failed\n");
}

// A GUI loop learns of new calls through the wake-up; a burst of posts costs
// one wake-up until the next delivery round.
TEST(Dispatcher, WakeupIsCalledOncePerDeliveryRound)
{
    TMainThreadDispatcher& Dispatcher = TMainThreadDispatcher::Instance();
    TDeliveryChannel Channel;
    std::atomic<int> Wakeups = 0;
    int Delivered = 0;

    Channel.Post([&] { ++Delivered; });
    // SetWakeup returns the earlier wake-up; a call already pending triggers the new one at once.
    TMainThreadDispatcher::TWakeup Previous = Dispatcher.SetWakeup([&] { ++Wakeups; });
    EXPECT_EQ(Wakeups, 1) << "a call already waiting wakes the new loop at once";

    std::thread Worker([&] {
        for (int I = 0; I < 100; ++I)
            Channel.Post([&] { ++Delivered; });
    });
    Worker.join();
    // The 100 posts from the worker add no wake-up while the first one is still outstanding.
    EXPECT_EQ(Wakeups, 1);

    // 101 calls: the one posted before the wake-up was set, plus the worker's 100.
    EXPECT_EQ(Dispatcher.DeliverPending(), 101u);
    std::thread([&] { Channel.Post([&] { ++Delivered; }); }).join();
    // After a delivery round, the next post wakes the loop again.
    EXPECT_EQ(Wakeups, 2);
    EXPECT_EQ(Dispatcher.DeliverPending(), 1u);

    Dispatcher.SetWakeup(std::move(Previous));
    EXPECT_EQ(Delivered, 102);
}
