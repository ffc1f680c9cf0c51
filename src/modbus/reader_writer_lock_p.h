#pragma once
// TReaderWriterLock: many readers or one writer, where the writer may take
// the lock again, for reading or writing, while it holds it. The connection's
// setters need that: a setter holds the write side while it re-programs the
// port, which reads the same values through their locking getters.
//
// It meets the standard Lockable and SharedLockable requirements, so
// std::unique_lock and std::shared_lock work with it. A reader must not ask
// for the write side (no upgrades).

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace rezidiz {

class TReaderWriterLock {
public:
    TReaderWriterLock() = default;
    TReaderWriterLock(const TReaderWriterLock&) = delete;
    TReaderWriterLock& operator=(const TReaderWriterLock&) = delete;

    void lock();
    bool try_lock();
    void unlock();

    void lock_shared();
    bool try_lock_shared();
    void unlock_shared();

private:
    bool HeldByThisWriter() const { return FWriterDepth > 0 && FWriter == std::this_thread::get_id(); }

    std::mutex FMutex;
    std::condition_variable FReleased;
    int32_t FReaders = 0;        // readers other than the writer
    int32_t FWriterDepth = 0;    // the writer's nested write and read holds
    std::thread::id FWriter;
};

}  // namespace rezidiz
