#pragma once
// TStopSignalHook: closes a window on SIGTERM or SIGINT the way a user does,
// so that the viewer saves its settings and closes its link instead of dying
// with the port still locked, and ends the program at once, also while a
// modal box waits for the user. The handler only writes the signal number
// into a pipe; a socket notifier reads it on the main thread (in whichever
// event loop runs) and closes the window there. One hook at a time: the pipe's write end is process-wide, as
// a signal handler can reach nothing else.

#include <QObject>

class QSocketNotifier;
class QWidget;

namespace zelvo {

class TStopSignalHook : public QObject {
public:
    explicit TStopSignalHook(QWidget& Window);
    ~TStopSignalHook() override;

    TStopSignalHook(const TStopSignalHook&) = delete;
    TStopSignalHook& operator=(const TStopSignalHook&) = delete;

    // The signal that closed the window, 0 while none has.
    int Signal() const { return FSignal; }
    // Result when no signal came, else 128 + the signal, as a shell reports it.
    int ExitCode(int Result) const { return FSignal ? 128 + FSignal : Result; }

private:
    void Receive();

    QWidget& FWindow;
    int FPipe[2] = {-1, -1};
    QSocketNotifier* FNotifier = nullptr;
    int FSignal = 0;
};

}  // namespace zelvo
