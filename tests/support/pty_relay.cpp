/*
 * Passes bytes both ways between the masters of FA and FB on a thread of its own, until the
 * eventfd FStop is written or a write to one side fails. The constructor starts the thread only
 * once the eventfd exists. The destructor writes the eventfd and joins, so the thread has ended
 * before the pairs are destroyed.
 */
#include "support/pty_relay.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace testsupport {

TPtyRelay::TPtyRelay() : FStop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!FStop.Valid())
        throw std::system_error(errno, std::generic_category(), "eventfd");
    FThread = std::thread([this] { Run(); });
}

TPtyRelay::~TPtyRelay()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(FStop.Get(), &one, sizeof one);
    FThread.join();
}

void TPtyRelay::Run()
{
    uint8_t chunk[4096];
    for (;;) {
        pollfd fds[3] = {{FA.Master(), POLLIN, 0}, {FB.Master(), POLLIN, 0}, {FStop.Get(), POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0 && errno != EINTR)
            return;
        // The stop descriptor is checked before any data, so bytes still pending at shutdown are
        // left unread.
        if (fds[2].revents != 0)
            return;
        for (int from = 0; from < 2; ++from) {
            if (!(fds[from].revents & POLLIN))
                continue;
            const ssize_t n = ::read(fds[from].fd, chunk, sizeof chunk);
            if (n > 0) {
                try {
                    // fds[1 - from] is the other master: bytes read from index 0 go to 1, and from
                    // 1 go to 0.
                    WriteAll(fds[1 - from].fd, rezidiz::TFrameData(chunk, chunk + n));
                } catch (const std::system_error&) {
                    return;  // the other end stopped reading: the cable is cut
                }
            }
        }
    }
}

}  // namespace testsupport
