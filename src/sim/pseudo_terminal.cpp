/*
 * Opens a pseudo-terminal pair, keeps both descriptors in owning handles, marks them close-on-exec
 * and puts the slave end in raw mode. A failing openpty or termios call throws std::system_error
 * carrying errno.
 */
#include "sim/pseudo_terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>

#include <cerrno>
#include <climits>
#include <system_error>

namespace zelvo {

namespace {

[[noreturn]] void RaiseErrno(const char* What)
{
    throw std::system_error(errno, std::generic_category(), What);
}

void MakeRaw(int Fd)
{
    termios Settings{};
    if (::tcgetattr(Fd, &Settings) != 0)
        RaiseErrno("tcgetattr");
    ::cfmakeraw(&Settings);
    // With VMIN and VTIME both 0, a read returns at once with whatever is there, possibly nothing.
    Settings.c_cc[VMIN] = 0;
    Settings.c_cc[VTIME] = 0;
    if (::tcsetattr(Fd, TCSANOW, &Settings) != 0)
        RaiseErrno("tcsetattr");
}

}  // namespace

TPseudoTerminal::TPseudoTerminal()
{
    int Master = -1;
    int Slave = -1;
    char Name[PATH_MAX] = {};
    if (::openpty(&Master, &Slave, Name, nullptr, nullptr) != 0)
        RaiseErrno("openpty");
    // Taken into owning handles before MakeRaw, so that a throw from it still closes both ends.
    FMaster.Reset(Master);
    FSlave.Reset(Slave);
    FSlavePath = Name;
    // Neither end may leak into programs started later.
    ::fcntl(Master, F_SETFD, FD_CLOEXEC);
    ::fcntl(Slave, F_SETFD, FD_CLOEXEC);
    MakeRaw(Slave);
}

void TPseudoTerminal::DiscardUnreadOutput() const
{
    ::tcflush(FSlave.Get(), TCIFLUSH);
}

}  // namespace zelvo
