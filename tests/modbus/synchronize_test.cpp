#include "modbus/delivery_channel.h"
#include "modbus/errors.h"
#include "modbus/event_loop.h"

#include "support/delivery_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace rezidiz;
using namespace rezidiz::testing;
using namespace std::chrono_literals;

// Closing joins the worker on the main thread while the worker waits in its
// synchronous calls: the join must serve them, and only them.
TEST(Synchronize, ServedWhileTheMainThreadJoinsTheWorker)
{
    TWatchdog Watchdog("joining a worker that makes synchronous calls");
    TDeliveryChannel Channel;
    const std::thread::id MainThread = std::this_thread::get_id();
    std::vector<std::string> Log;
    int OffMainThread = 0;

    std::thread Worker = Channel.StartWorker([&] {
        Channel.Post([&] { Log.push_back("post"); });
        for (int I = 0; I < 50; ++I) {
            Channel.Synchronize([&] {
                Log.push_back("sync");
                OffMainThread += std::this_thread::get_id() != MainThread;
            });
        }
    });
    Channel.JoinServing(Worker);

    EXPECT_FALSE(Worker.joinable());
    EXPECT_EQ(Log, std::vector<std::string>(50, "sync"));
    EXPECT_EQ(OffMainThread, 0);
    EXPECT_EQ(Channel.PendingCount(), 1u) << "the posted call waits for ordinary delivery";
    ProcessMessages();
    EXPECT_EQ(Log.back(), "post");
}

// In ordinary delivery a synchronous call keeps its place behind earlier
// posts; its exception goes back to the worker, not to the handler, and its
// payload is freed before the worker goes on.
TEST(Synchronize, KeepsOrderAndRethrowsOnTheWorker)
{
    TWatchdog Watchdog("a synchronous call served by the event loop");
    TRecordedExceptions Errors;
    TDeliveryChannel Channel;
    std::atomic<int> Alive = 0;
    std::vector<std::string> Log;
    std::string CaughtOnWorker;
    int AliveAfterCall = -1;
    std::atomic<bool> Finished = false;

    std::thread Worker = Channel.StartWorker([&] {
        Channel.Post([&] { Log.push_back("post"); });
        try {
            Channel.Synchronize([&, P = std::make_unique<TCountedPayload>(Alive)] {
                Log.push_back("sync");
                RaiseError(msg::InternalError);
            });
        } catch (const ERezIdizError& E) {
            CaughtOnWorker = E.what();
        }
        AliveAfterCall = Alive;
        Channel.Post([&] { Finished = true; });
    });
    EXPECT_TRUE(RunUntil([&] { return Finished.load(); }, 10s));
    Channel.JoinServing(Worker);

    EXPECT_EQ(Log, (std::vector<std::string>{"post", "sync"}));
    EXPECT_EQ(CaughtOnWorker, "Internal error");
    EXPECT_EQ(AliveAfterCall, 0);
    EXPECT_TRUE(Errors.Messages.empty());
}

TEST(Synchronize, RunsAtOnceOnTheMainThread)
{
    TDeliveryChannel Channel;
    bool Ran = false;
    Channel.Synchronize([&] { Ran = true; });
    EXPECT_TRUE(Ran);
    EXPECT_EQ(Channel.PendingCount(), 0u);
    EXPECT_THROW(Channel.Synchronize([] { RaiseError(msg::InternalError); }), ERezIdizError);
}

// Joining the worker from inside one of its own synchronous calls could never
// end; it is refused, and the worker hears of it.
TEST(Synchronize, JoiningFromInsideItsOwnCallIsRefused)
{
    TWatchdog Watchdog("joining from inside a synchronous call");
    TDeliveryChannel Channel;
    std::thread Worker;
    std::error_code Refusal;

    Worker = Channel.StartWorker([&] {
        try {
            Channel.Synchronize([&] { Channel.JoinServing(Worker); });
        } catch (const std::system_error& E) {
            Refusal = E.code();
        }
    });
    Channel.JoinServing(Worker);
    EXPECT_EQ(Refusal, std::errc::resource_deadlock_would_occur);
}

// A channel destroyed while a worker still waits in Synchronize (the owner
// should have joined it first) releases the worker instead of leaving it
// blocked for ever.
TEST(Synchronize, AWaitingWorkerIsReleasedWhenTheChannelGoes)
{
    TWatchdog Watchdog("a worker waiting on a destroyed channel");
    auto Channel = std::make_unique<TDeliveryChannel>();
    std::string CaughtOnWorker;
    bool Ran = false;

    std::thread Worker([&] {
        try {
            Channel->Synchronize([&] { Ran = true; });
        } catch (const ERezIdizError& E) {
            CaughtOnWorker = E.what();
        }
    });
    while (Channel->PendingCount() == 0)
        std::this_thread::sleep_for(1ms);
    Channel.reset();
    Worker.join();

    EXPECT_FALSE(Ran);
    EXPECT_EQ(CaughtOnWorker, "Internal error");
}

TEST(Synchronize, AnExceptionEscapingTheWorkerReachesTheHandler)
{
    TRecordedExceptions Errors;
    TDeliveryChannel Channel;
    std::thread Worker = Channel.StartWorker([] { RaiseError(msg::CouldNotOpenPort); });
    Channel.JoinServing(Worker);
    ProcessMessages();
    EXPECT_EQ(Errors.Messages, std::vector<std::string>{"Could not open serial port"});
}
