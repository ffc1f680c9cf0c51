#pragma once
// TStopSignals: lets a command stop cleanly on SIGINT and SIGTERM, closing
// its link rather than dying with the port still locked. While it lives, both signals are blocked in the
// thread that made it and in every thread started afterwards (create it
// before opening a connection), and a watcher thread picks them up: it sets
// Requested() and wakes the main thread's event loop. The old signal mask is
// restored when it goes.

#include "modbus/unique_fd.h"

#include <signal.h>

#include <atomic>
#include <thread>

namespace zelvo::cli {

class TStopSignals {
public:
    // WithReport: SIGUSR1 asks for a report (TakeReport) instead of killing.
    explicit TStopSignals(bool WithReport = false);
    ~TStopSignals();

    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    bool Requested() const { return FRequested; }
    // The signal that asked to stop, 0 while none has.
    int Signal() const { return FSignal; }
    // The exit code of a program stopped by Signal(), as a shell reports a
    // process killed by it: 128 + the signal number.
    int ExitCode() const { return 128 + FSignal; }
    // Whether a report was asked for since the last call.
    bool TakeReport() { return FReports.exchange(0) > 0; }
    // Whether a report waits to be taken.
    bool ReportAsked() const { return FReports > 0; }

private:
    void Watch();

    sigset_t FPreviousMask{};
    rezidiz::TUniqueFd FSignals;  // signalfd for SIGINT and SIGTERM
    rezidiz::TUniqueFd FQuit;     // eventfd that ends the watcher
    std::atomic<int> FSignal{0};
    std::atomic<bool> FRequested{false};
    std::atomic<int> FReports{0};
    std::thread FWatcher;
};

}  // namespace zelvo::cli
