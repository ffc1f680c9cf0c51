/*
 * Keeps all lock state under one mutex and wakes every waiter through one condition variable when
 * the write side or the last reader lets go. lock_shared waits only for a held write side, not for
 * writers that are still waiting.
 */
#include "modbus/reader_writer_lock_p.h"

namespace rezidiz {

void TReaderWriterLock::lock()
{
    std::unique_lock Guard(FMutex);
    if (HeldByThisWriter()) {
        ++FWriterDepth;
        return;
    }
    // The predicate is tested again after each wake, so spurious or unrelated wakes only put the
    // thread back to sleep.
    FReleased.wait(Guard, [this] { return FWriterDepth == 0 && FReaders == 0; });
    FWriter = std::this_thread::get_id();
    FWriterDepth = 1;
}

bool TReaderWriterLock::try_lock()
{
    std::lock_guard Guard(FMutex);
    if (HeldByThisWriter()) {
        ++FWriterDepth;
        return true;
    }
    if (FWriterDepth != 0 || FReaders != 0)
        return false;
    FWriter = std::this_thread::get_id();
    FWriterDepth = 1;
    return true;
}

void TReaderWriterLock::unlock()
{
    {
        std::lock_guard Guard(FMutex);
        // Each nested lock or lock_shared by the writer raises the depth by one. After lock,
        // lock_shared and lock the depth is 3, and only the third release clears FWriter and wakes
        // waiters.
        if (--FWriterDepth > 0)
            return;
        FWriter = std::thread::id();
    }
    // The notify happens after the mutex is released, so woken threads do not at once block on it
    // again.
    FReleased.notify_all();
}

void TReaderWriterLock::lock_shared()
{
    std::unique_lock Guard(FMutex);
    // The writer reading again counts as one more hold of its write side.
    if (HeldByThisWriter()) {
        ++FWriterDepth;
        return;
    }
    FReleased.wait(Guard, [this] { return FWriterDepth == 0; });
    ++FReaders;
}

bool TReaderWriterLock::try_lock_shared()
{
    std::lock_guard Guard(FMutex);
    if (HeldByThisWriter()) {
        ++FWriterDepth;
        return true;
    }
    if (FWriterDepth != 0)
        return false;
    ++FReaders;
    return true;
}

void TReaderWriterLock::unlock_shared()
{
    bool Released = false;
    {
        std::lock_guard Guard(FMutex);
        // A writer's nested read hold is counted in FWriterDepth, not FReaders, so it is undone
        // there.
        if (HeldByThisWriter()) {
            if (--FWriterDepth == 0) {
                FWriter = std::thread::id();
                Released = true;
            }
        } else {
            // Only the last reader wakes waiters, because only the write side waits for FReaders
            // to reach 0.
            Released = --FReaders == 0;
        }
    }
    if (Released)
        FReleased.notify_all();
}

}  // namespace rezidiz
