// Cost of handing work from a worker to the main thread: posting and
// delivering calls that carry a payload, and the round trip of a synchronous
// call (the worker waits while the main thread runs it).

#include "modbus/delivery_channel.h"
#include "modbus/event_loop.h"
#include "modbus/main_thread_dispatcher.h"
#include "modbus/types.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace rezidiz;

// Posting and delivering on one thread: the bare cost per call, a 256-byte
// frame copy travelling with each.
static void BM_PostAndDeliver(benchmark::State& State)
{
    TDeliveryChannel Channel;
    const auto Batch = State.range(0);
    size_t Bytes = 0;
    for (auto _ : State) {
        for (int64_t I = 0; I < Batch; ++I)
            Channel.Post([&Bytes, Frame = std::make_unique<TFrameData>(256)] { Bytes += Frame->size(); });
        ProcessMessages();
    }
    benchmark::DoNotOptimize(Bytes);
    State.SetItemsProcessed(State.iterations() * Batch);
}
BENCHMARK(BM_PostAndDeliver)->Arg(1)->Arg(100);

// A worker posting while the main thread runs the library's event loop.
static void BM_PostFromWorker(benchmark::State& State)
{
    TDeliveryChannel Channel;
    constexpr int Batch = 10000;
    for (auto _ : State) {
        int Delivered = 0;
        std::thread Worker([&] {
            for (int I = 0; I < Batch; ++I)
                Channel.Post([&Delivered] { ++Delivered; });
        });
        RunUntil([&] { return Delivered == Batch; }, std::chrono::seconds(30));
        Worker.join();
    }
    State.SetItemsProcessed(State.iterations() * Batch);
}
BENCHMARK(BM_PostFromWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

// Synchronous calls from a worker, served while the main thread joins it.
static void BM_SynchronizeRoundTrip(benchmark::State& State)
{
    TDeliveryChannel Channel;
    constexpr int Calls = 2000;
    for (auto _ : State) {
        int Served = 0;
        std::thread Worker = Channel.StartWorker([&] {
            for (int I = 0; I < Calls; ++I)
                Channel.Synchronize([&Served] { ++Served; });
        });
        Channel.JoinServing(Worker);
        benchmark::DoNotOptimize(Served);
    }
    State.SetItemsProcessed(State.iterations() * Calls);
}
BENCHMARK(BM_SynchronizeRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
