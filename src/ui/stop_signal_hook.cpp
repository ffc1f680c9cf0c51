#include "ui/stop_signal_hook.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zelvo {

namespace {

constexpr int HookedSignals[] = {SIGTERM, SIGINT};

// The write end of the hook's pipe, for the handler; -1 while no hook lives.
volatile sig_atomic_t SignalPipe = -1;

void OnStopSignal(int Signal)
{
    const int SavedErrno = errno;
    const unsigned char Number = static_cast<unsigned char>(Signal);
    if (SignalPipe >= 0)
        [[maybe_unused]] const ssize_t Written = ::write(SignalPipe, &Number, 1);
    errno = SavedErrno;
}

}  // namespace

TStopSignalHook::TStopSignalHook(QWidget& Window) : FWindow(Window)
{
    if (::pipe2(FPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    SignalPipe = FPipe[1];
    FNotifier = new QSocketNotifier(FPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Receive(); });
    struct sigaction Action = {};
    Action.sa_handler = OnStopSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    for (const int Signal : HookedSignals)
        ::sigaction(Signal, &Action, nullptr);
}

TStopSignalHook::~TStopSignalHook()
{
    for (const int Signal : HookedSignals)
        ::signal(Signal, SIG_DFL);
    SignalPipe = -1;
    delete FNotifier;
    ::close(FPipe[0]);
    ::close(FPipe[1]);
}

void TStopSignalHook::Receive()
{
    unsigned char Number = 0;
    while (::read(FPipe[0], &Number, 1) == 1) {
        if (FSignal == 0)
            FSignal = Number;
    }
    FWindow.close();
    // A box or dialog open now runs an event loop of its own, which would
    // hold the program until someone closed it: every loop ends now.
    QCoreApplication::exit(0);
}

}  // namespace zelvo
