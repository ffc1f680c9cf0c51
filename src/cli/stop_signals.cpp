/*
 * Blocks SIGINT, SIGTERM and, on request, SIGUSR1 in the creating thread, then has a watcher
 * thread read them from a signalfd and turn them into atomic counters and flags. After reading a
 * batch of signals, the watcher wakes the main thread's dispatcher so an event loop waiting in
 * RunUntil checks Requested() again. The destructor ends the watcher by writing to an eventfd,
 * joins it, and only then restores the previous signal mask, so no signal arrives unblocked while
 * the watcher is still running.
 */
#include "cli/stop_signals.h"

#include "modbus/main_thread_dispatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace zelvo::cli {

namespace {

[[noreturn]] void RaiseErrno(const char* What)
{
    throw std::system_error(errno, std::generic_category(), What);
}

}  // namespace

TStopSignals::TStopSignals(bool WithReport)
{
    sigset_t Stops;
    sigemptyset(&Stops);
    sigaddset(&Stops, SIGINT);
    sigaddset(&Stops, SIGTERM);
    if (WithReport)
        sigaddset(&Stops, SIGUSR1);
    // pthread_sigmask returns its error number instead of setting errno, so the returned value is
    // what gets thrown.
    if (const int Error = pthread_sigmask(SIG_BLOCK, &Stops, &FPreviousMask))
        throw std::system_error(Error, std::generic_category(), "pthread_sigmask");
    try {
        FSignals.Reset(::signalfd(-1, &Stops, SFD_CLOEXEC | SFD_NONBLOCK));
        if (!FSignals.Valid())
            RaiseErrno("signalfd");
        FQuit.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!FQuit.Valid())
            RaiseErrno("eventfd");
        FWatcher = std::thread([this] { Watch(); });
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &FPreviousMask, nullptr);
        throw;
    }
}

TStopSignals::~TStopSignals()
{
    // An eventfd write must be an 8-byte counter value; any nonzero value makes FQuit readable and
    // ends the poll loop in Watch.
    const uint64_t One = 1;
    [[maybe_unused]] const ssize_t Written = ::write(FQuit.Get(), &One, sizeof One);
    FWatcher.join();
    pthread_sigmask(SIG_SETMASK, &FPreviousMask, nullptr);
}

void TStopSignals::Watch()
{
    pollfd Waits[2] = {{FSignals.Get(), POLLIN, 0}, {FQuit.Get(), POLLIN, 0}};
    for (;;) {
        // A poll interrupted by a signal is retried; any other poll error ends the watcher without
        // a report, and Requested() then never becomes true.
        if (::poll(Waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // A quit request is checked before the signals, so pending signals are not read once the
        // destructor has asked the watcher to end.
        if (Waits[1].revents)
            return;
        signalfd_siginfo Info;
        bool News = false;
        // The fd is nonblocking, so this loop drains every queued signal and stops at the first
        // short or failed read instead of waiting.
        while (::read(FSignals.Get(), &Info, sizeof Info) == sizeof Info) {
            News = true;
            // SIGUSR1 is only delivered here when the constructor was given WithReport; it counts
            // reports and never requests a stop.
            if (Info.ssi_signo == SIGUSR1) {
                ++FReports;
                continue;
            }
            // The first signal names the stop; FSignal is set before
            // FRequested so that a reader who sees the request sees it.
            int None = 0;
            FSignal.compare_exchange_strong(None, static_cast<int>(Info.ssi_signo));
            FRequested = true;
        }
        if (News)
            rezidiz::TMainThreadDispatcher::Instance().Wake();
    }
}

}  // namespace zelvo::cli
