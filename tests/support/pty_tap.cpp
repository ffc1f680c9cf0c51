#include "support/pty_tap.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace testsupport {

TPtyTap::TPtyTap() : FStop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!FStop.Valid())
        throw std::system_error(errno, std::generic_category(), "eventfd");
    FThread = std::thread([this] { Run(); });
}

TPtyTap::~TPtyTap()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(FStop.Get(), &one, sizeof one);
    FThread.join();
}

void TPtyTap::Run()
{
    uint8_t chunk[4096];
    for (;;) {
        pollfd fds[4] = {{FA.Master(), POLLIN, 0},
                         {FB.Master(), POLLIN, 0},
                         {FTap.Master(), POLLIN, 0},
                         {FStop.Get(), POLLIN, 0}};
        if (::poll(fds, 4, -1) < 0 && errno != EINTR)
            return;
        if (fds[3].revents != 0)
            return;
        for (int from = 0; from < 2; ++from) {
            if (!(fds[from].revents & POLLIN))
                continue;
            const ssize_t n = ::read(fds[from].fd, chunk, sizeof chunk);
            if (n <= 0)
                continue;
            const rezidiz::TFrameData Bytes(chunk, chunk + n);
            try {
                WriteAll(fds[1 - from].fd, Bytes);
            } catch (const std::system_error&) {
                return;  // the other end stopped reading: the cable is cut
            }
            try {
                WriteAll(FTap.Master(), Bytes);
            } catch (const std::system_error&) {
                // Nobody listens: the line goes on without its listener.
            }
        }
        if (fds[2].revents & POLLIN) {
            const ssize_t n = ::read(FTap.Master(), chunk, sizeof chunk);
            if (n > 0)
                FTapSent += static_cast<size_t>(n);
        }
    }
}

}  // namespace testsupport
