/*
 * Runs history queries on one worker thread. Load queues a ticketed job under FMutex and drops any
 * waiting job of the same kind. Run takes jobs in order, answers each one, and posts the answer
 * back to the loader's thread, where only the newest ticket of its kind is emitted. FNextTicket
 * and FNewest are used only on that thread.
 */
#include "ui/history_loader.h"

#include "store/store.h"
#include "ui/stored_trend.h"

#include <QMetaObject>

#include <exception>

namespace zelvo {

// FThread is declared last, so the mutex, queue and flags that Run uses exist before the thread
// starts.
THistoryLoader::THistoryLoader(QObject* Parent) : QObject(Parent), FThread([this] { Run(); }) {}

THistoryLoader::~THistoryLoader()
{
    {
        const std::lock_guard Lock(FMutex);
        FStop = true;
        FJobs.clear();
    }
    FChanged.notify_all();
    FThread.join();
}

void THistoryLoader::Load(THistoryRequest Request)
{
    const bool Aggregates = Request.EveryMs > 0;
    const uint64_t Ticket = ++FNextTicket;
    // The kind index is 0 for raw readings and 1 for aggregates, taken from the bool.
    FNewest[Aggregates] = Ticket;
    {
        const std::lock_guard Lock(FMutex);
        std::erase_if(FJobs, [Aggregates](const TJob& Job) { return (Job.Request.EveryMs > 0) == Aggregates; });
        FJobs.push_back({Ticket, std::move(Request)});
    }
    FChanged.notify_all();
}

void THistoryLoader::Run()
{
    for (;;) {
        TJob Job;
        {
            std::unique_lock Lock(FMutex);
            FChanged.wait(Lock, [this] { return FStop || !FJobs.empty(); });
            if (FStop)
                return;
            Job = std::move(FJobs.front());
            FJobs.pop_front();
        }
        THistoryAnswer Result = Answer(Job.Request);
        QMetaObject::invokeMethod(
            this,
            [this, Ticket = Job.Ticket, Result = std::move(Result)] {
                const bool Aggregates = Result.Request.EveryMs > 0;
                // A later Load of the same kind has moved FNewest on, so a stale answer is
                // dropped. Resetting FNewest to 0 after delivery also drops any repeat.
                if (Ticket != FNewest[Aggregates])
                    return;
                FNewest[Aggregates] = 0;
                emit Loaded(Result);
            },
            Qt::QueuedConnection);
    }
}

THistoryAnswer THistoryLoader::Answer(const THistoryRequest& Request)
{
    THistoryAnswer Result;
    Result.Request = Request;
    try {
        const TStore Store(Request.Path);
        if (Request.EveryMs > 0)
            Result.Samples = TrendSamplesOfAggregates(
                Store.Aggregates(Request.Address, Request.FromMs, Request.ToMs, Request.EveryMs), Request.EveryMs);
        else
            Result.Samples = TrendSamplesOfStored(Store.TrendPoints(Request.Address, Request.FromMs, Request.ToMs),
                                                  Store.LastReading(Request.Address), Request.JoinLimitMs);
    } catch (const std::exception& Error) {
        Result.Error = Error.what();
    }
    return Result;
}

}  // namespace zelvo
