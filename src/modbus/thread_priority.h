#pragma once
// Thread priorities as Linux nice values. Each thread has its own nice value;
// lowering it (raising the priority above normal) needs privileges, and a
// refusal is ignored: the thread keeps running at the priority it had.

#include "modbus/connection_types.h"

#include <mutex>
#include <sys/types.h>

namespace rezidiz {

// idle +19, lowest +10, lower +5, normal 0, higher -5, highest -10,
// time critical -15.
int NiceValue(TThreadPriority Priority);

// The kernel's id of the calling thread.
pid_t CurrentThreadId();

// Gives thread Tid the nice value of Priority; false when refused.
bool ApplyThreadPriority(pid_t Tid, TThreadPriority Priority);

// A worker's priority that may change from any thread. The worker Attaches at
// its start and Detaches before it ends; SetPriority stores the value and
// applies it at once while a worker is attached. Everything runs under one
// lock, so a change made while the worker starts is never lost, and no stale
// thread id (which the kernel may have given to another thread) is touched.
class TThreadPriorityControl {
public:
    explicit TThreadPriorityControl(TThreadPriority Priority = tpNormal) : FPriority(Priority) {}

    TThreadPriorityControl(const TThreadPriorityControl&) = delete;
    TThreadPriorityControl& operator=(const TThreadPriorityControl&) = delete;

    TThreadPriority Priority() const;
    void SetPriority(TThreadPriority Value);

    // On the worker thread: records it and applies the stored priority.
    void Attach();
    void Detach();

private:
    mutable std::mutex FLock;
    TThreadPriority FPriority;
    pid_t FThreadId = 0;  // 0: no worker attached
};

}  // namespace rezidiz
