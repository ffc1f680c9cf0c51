/*
 * Checks that a thread priority control sets the nice value of the worker thread attached to it,
 * both when the worker attaches and on each later change. A helper worker attaches, publishes its
 * kernel thread id, waits until released, then detaches. The test reads the worker's nice value
 * through getpriority on that id, and expects raising priority to succeed only when running as
 * root.
 */
#include "modbus/thread_priority.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace rezidiz;

namespace {

// A worker that attaches to a control, reports its thread id and stays
// alive until released.
class TAttachedWorker {
public:
    // FThread is declared last, so the lock, condition, id and flag are built before the thread
    // starts using them.
    explicit TAttachedWorker(TThreadPriorityControl& Control)
        : FThread([this, &Control] {
              Control.Attach();
              std::unique_lock Guard(FLock);
              FTid = CurrentThreadId();
              FChanged.notify_all();
              // The worker stays attached until the destructor sets FRelease.
              FChanged.wait(Guard, [this] { return FRelease; });
              Control.Detach();
          })
    {
        std::unique_lock Guard(FLock);
        // The constructor returns only once FTid is set, so Nice always reads a real thread.
        FChanged.wait(Guard, [this] { return FTid != 0; });
    }
    ~TAttachedWorker()
    {
        {
            std::lock_guard Guard(FLock);
            FRelease = true;
        }
        FChanged.notify_all();
        FThread.join();
    }
    // getpriority with PRIO_PROCESS on a thread id reads that one thread's nice value.
    int Nice() const { return getpriority(PRIO_PROCESS, static_cast<id_t>(FTid)); }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    pid_t FTid = 0;
    bool FRelease = false;
    std::thread FThread;
};

}  // namespace

TEST(ThreadPriority, ControlAppliesNiceValuesToItsWorker)
{
    TThreadPriorityControl Control(tpLowest);
    TAttachedWorker Worker(Control);
    EXPECT_EQ(Worker.Nice(), 10) << "the stored priority applies at Attach";

    // Lowering a thread's priority is always allowed; raising it needs
    // privileges, and a refusal leaves the thread as it was.
    struct TCase {
        TThreadPriority Priority;
        int Nice;
    };
    const bool Privileged = geteuid() == 0;
    const TCase Cases[] = {{tpIdle, 19}, {tpLower, 5}, {tpNormal, 0}, {tpHigher, -5},
                           {tpHighest, -10}, {tpTimeCritical, -15}, {tpLowest, 10}};
    // Expected tracks what the thread should hold: unprivileged, lower nice values are refused, so
    // from 10 it moves to 19 and stays there; with root it follows every case.
    int Expected = Worker.Nice();
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Nice);
        if (Privileged || Case.Nice >= Expected)
            Expected = Case.Nice;
        Control.SetPriority(Case.Priority);
        EXPECT_EQ(Control.Priority(), Case.Priority);
        EXPECT_EQ(Worker.Nice(), Expected);
    }
}
