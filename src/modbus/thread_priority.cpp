/*
 * Maps each priority level to a nice value and applies it to one kernel thread with setpriority.
 * TThreadPriorityControl keeps the wanted level and the attached worker's thread id under one
 * mutex, so a SetPriority from another thread either reaches the running worker at once or is
 * picked up by its next Attach.
 */
#include "modbus/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace rezidiz {

int NiceValue(TThreadPriority Priority)
{
    switch (Priority) {
    case tpIdle: return 19;
    case tpLowest: return 10;
    case tpLower: return 5;
    case tpNormal: return 0;
    case tpHigher: return -5;
    case tpHighest: return -10;
    case tpTimeCritical: return -15;
    }
    // An enumerator value outside the cases above, such as a cast integer, gets the normal nice
    // value 0.
    return 0;
}

pid_t CurrentThreadId()
{
    return gettid();
}

bool ApplyThreadPriority(pid_t Tid, TThreadPriority Priority)
{
    // On Linux, PRIO_PROCESS with a thread id addresses that one thread.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(Tid), NiceValue(Priority)) == 0;
}

TThreadPriority TThreadPriorityControl::Priority() const
{
    std::lock_guard Guard(FLock);
    return FPriority;
}

void TThreadPriorityControl::SetPriority(TThreadPriority Value)
{
    std::lock_guard Guard(FLock);
    FPriority = Value;
    if (FThreadId != 0)
        ApplyThreadPriority(FThreadId, FPriority);
}

void TThreadPriorityControl::Attach()
{
    std::lock_guard Guard(FLock);
    FThreadId = CurrentThreadId();
    ApplyThreadPriority(FThreadId, FPriority);
}

void TThreadPriorityControl::Detach()
{
    std::lock_guard Guard(FLock);
    // After Detach, SetPriority only stores the level; nothing is applied until a worker attaches
    // again.
    FThreadId = 0;
}

}  // namespace rezidiz
