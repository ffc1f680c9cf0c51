/*
 * Runs journal reads on one worker thread that keeps a TStore open between questions and reopens
 * it when the path changes or after an error. Ask and Forget run on the owner's thread and hand
 * the single pending question to the worker under FLock. The worker posts each result back as a
 * queued call to Hand, which drops any answer whose number is no longer FAsked.
 */
#include "ui/journal_query.h"

#include <QMetaObject>

namespace zelvo {

// The thread starts in the initializer list; FThread is declared last, so the mutex, condition
// variable and flags it uses already exist.
TJournalQuery::TJournalQuery(QObject* Parent) : QObject(Parent), FThread([this] { Run(); }) {}

TJournalQuery::~TJournalQuery()
{
    {
        const std::lock_guard Guard(FLock);
        // The flag is set under the lock so the worker cannot miss the wake-up between its check
        // and its wait.
        FStop = true;
    }
    FWake.notify_all();
    // Blocks until any read in progress finishes.
    FThread.join();
}

uint64_t TJournalQuery::Ask(std::string Path, TJournalFilter Filter)
{
    // Ask and Forget both raise FAsked, so an older answer never matches it again.
    FWaiting = ++FAsked;
    {
        const std::lock_guard Guard(FLock);
        // A question the worker has not taken yet is overwritten.
        FQuestion = TQuestion{FAsked, std::move(Path), std::move(Filter)};
    }
    FWake.notify_all();
    return FAsked;
}

void TJournalQuery::Forget()
{
    // Raising FAsked makes Hand drop the answer to a read that is already running.
    ++FAsked;
    FWaiting = 0;
    const std::lock_guard Guard(FLock);
    FQuestion.reset();
}

void TJournalQuery::Run()
{
    std::unique_ptr<TStore> Store;
    for (;;) {
        TQuestion Question;
        {
            std::unique_lock Guard(FLock);
            FWake.wait(Guard, [this] { return FStop || FQuestion; });
            if (FStop)
                return;
            Question = std::move(*FQuestion);
            FQuestion.reset();
        }
        std::vector<TJournalEvent> Events;
        QString Error;
        try {
            // The store stays open between questions for the same path.
            if (!Store || Store->Path() != Question.Path)
                Store = std::make_unique<TStore>(Question.Path);
            Events = Store->Journal(Question.Filter);
        } catch (const std::exception& E) {
            // A file removed or replaced: opened anew for the next question.
            Store.reset();
            Error = QString::fromStdString(E.what());
        }
        // Queued to the owner's thread; dropped by Qt if the owner is gone.
        QMetaObject::invokeMethod(
            this,
            [this, Number = Question.Number, Events = std::move(Events), Error]() mutable {
                Hand(Number, std::move(Events), Error);
            },
            Qt::QueuedConnection);
    }
}

void TJournalQuery::Hand(uint64_t Number, std::vector<TJournalEvent> Events, QString Error)
{
    // Answers to superseded or forgotten questions are dropped and leave FWaiting unchanged.
    if (Number != FAsked)
        return;
    FWaiting = 0;
    if (Answered)
        Answered(Number, std::move(Events), Error);
}

}  // namespace zelvo
