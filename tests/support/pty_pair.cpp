/*
 * Provides pseudo-terminal pairs for serial tests. Helpers put a descriptor into raw, non-blocking
 * mode, write a buffer fully within a time limit, and read up to a count within a time. TPtyPair
 * opens a pair, makes both ends raw and non-blocking, and offers writes and reads on the master,
 * while the code under test opens the slave path. HoldUntilTaken opens pairs until a given device
 * path exists.
 */
#include "support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>

namespace testsupport {

namespace {

constexpr std::chrono::seconds WriteLimit{5};

[[noreturn]] void RaiseErrno(const char* What) { throw std::system_error(errno, std::generic_category(), What); }

}  // namespace

void MakeRawNonBlocking(int Fd)
{
    termios tio {};
    if (::tcgetattr(Fd, &tio) != 0)
        RaiseErrno("tcgetattr");
    ::cfmakeraw(&tio);
    // cfmakeraw turns off echo, line editing and byte translation so that frames pass unchanged.
    // VMIN and VTIME of 0 make a read return at once with whatever bytes are there.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(Fd, TCSANOW, &tio) != 0)
        RaiseErrno("tcsetattr");
    const int flags = ::fcntl(Fd, F_GETFL);
    if (flags < 0 || ::fcntl(Fd, F_SETFL, flags | O_NONBLOCK) != 0)
        RaiseErrno("fcntl");
}

void WriteAll(int Fd, const rezidiz::TFrameData& Bytes)
{
    const auto deadline = std::chrono::steady_clock::now() + WriteLimit;
    size_t done = 0;
    while (done < Bytes.size()) {
        const ssize_t n = ::write(Fd, Bytes.data() + done, Bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // EAGAIN means the pty buffer is full. The loop then waits up to 10 ms for room and
        // retries until the 5 s WriteLimit runs out.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            RaiseErrno("write");
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::system_error(ETIMEDOUT, std::generic_category(), "write");
        pollfd fd {Fd, POLLOUT, 0};
        ::poll(&fd, 1, 10);
    }
}

rezidiz::TFrameData ReadFor(int Fd, size_t Count, std::chrono::milliseconds Within)
{
    using TClock = std::chrono::steady_clock;
    const auto deadline = TClock::now() + Within;
    rezidiz::TFrameData bytes;
    uint8_t chunk[4096];
    while (bytes.size() < Count) {
        // Rounded up, so a remainder under 1 ms still polls instead of ending the read early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
        if (left <= 0)
            break;
        pollfd fd {Fd, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left)) <= 0)
            continue;
        // A read never asks for more than the bytes still wanted, so bytes beyond Count stay in
        // the pty.
        const ssize_t n = ::read(Fd, chunk, std::min(sizeof chunk, Count - bytes.size()));
        // A read of 0 or -1 with EAGAIN keeps waiting; only a hang-up or error ends the read
        // before the deadline.
        if (n > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        else if (fd.revents & (POLLHUP | POLLERR | POLLNVAL))
            break;
    }
    return bytes;
}

TPtyPair::TPtyPair()
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        RaiseErrno("openpty");
    FMaster.Reset(master);
    FSlave.Reset(slave);
    FSlavePath = name;
    // Close-on-exec keeps both ends from leaking into child processes the test starts.
    for (int fd : {master, slave}) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        MakeRawNonBlocking(fd);
    }
}

void TPtyPair::Write(const rezidiz::TFrameData& Bytes) const { WriteAll(Master(), Bytes); }

void TPtyPair::WriteBursts(const std::vector<rezidiz::TFrameData>& Bursts, std::chrono::milliseconds Pause) const
{
    for (size_t i = 0; i < Bursts.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(Pause);
        Write(Bursts[i]);
    }
}

rezidiz::TFrameData TPtyPair::Read(size_t Count, std::chrono::milliseconds Within) const
{
    return ReadFor(Master(), Count, Within);
}

}  // namespace testsupport

namespace testsupport {

bool TPtyPair::SlaveHasInput(std::chrono::milliseconds Within) const
{
    pollfd fd {Slave(), POLLIN, 0};
    // Only one descriptor is polled, so a result of 1 with POLLIN set means the slave end has
    // bytes to read.
    return ::poll(&fd, 1, static_cast<int>(Within.count())) == 1 && (fd.revents & POLLIN);
}

std::vector<std::unique_ptr<TPtyPair>> HoldUntilTaken(const std::string& Path)
{
    std::vector<std::unique_ptr<TPtyPair>> Held;
    // Each pair takes the lowest free number: within a few, Path is ours or
    // somebody else's.
    for (int Tries = 0; Tries < 64 && !std::filesystem::exists(Path); ++Tries)
        Held.push_back(std::make_unique<TPtyPair>());
    // The pairs stay open in the returned vector, so their numbers stay taken. The caller checks
    // whether Path exists, and destroying the vector frees every number.
    return Held;
}

}  // namespace testsupport
