/*
 * Runs a thread that waits on a set of descriptors plus an eventfd, hands each chunk it reads to
 * OnChunk, and calls OnDue after every wakeup. Stop wakes the thread through the eventfd and joins
 * it. A std::system_error from Send also ends the thread.
 */
#include "support/byte_relay.h"

#include "support/pty_pair.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace testsupport {

TByteRelay::TByteRelay() : FStop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!FStop.Valid())
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

TByteRelay::~TByteRelay()
{
    Stop();
}

void TByteRelay::Start(std::vector<int> Ends)
{
    FEnds = std::move(Ends);
    FThread = std::thread([this] { Run(); });
}

void TByteRelay::Stop()
{
    // A second Stop, or a Stop before Start, returns at once.
    if (!FThread.joinable())
        return;
    const uint64_t One = 1;
    [[maybe_unused]] const ssize_t n = ::write(FStop.Get(), &One, sizeof One);
    FThread.join();
}

void TByteRelay::OnChunk(size_t From, const rezidiz::TFrameData& Bytes)
{
    // By default, what end 0 sent goes to end 1, and what end 1 sent goes to end 0.
    Send(1 - From, Bytes);
}

void TByteRelay::Send(size_t To, const rezidiz::TFrameData& Bytes) const
{
    WriteAll(FEnds[To], Bytes);
}

void TByteRelay::Run()
{
    std::vector<pollfd> Fds;
    for (const int Fd : FEnds)
        Fds.push_back({Fd, POLLIN, 0});
    // The eventfd is kept last, so Fds.back() is the stop signal.
    Fds.push_back({FStop.Get(), POLLIN, 0});
    uint8_t Chunk[4096];
    for (;;) {
        // Sleep until input comes or held bytes are due.
        timespec Limit{};
        timespec* LimitPtr = nullptr;
        if (const auto Due = NextDue()) {
            // A due time that has already passed clamps to zero, so ppoll returns at once; 1.5 s
            // left becomes {1, 500000000}.
            const auto Wait = std::max(*Due - TClock::now(), TClock::duration::zero());
            const auto Ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Wait).count();
            Limit = {static_cast<time_t>(Ns / 1'000'000'000), static_cast<long>(Ns % 1'000'000'000)};
            LimitPtr = &Limit;
        }
        for (pollfd& Fd : Fds)
            Fd.revents = 0;
        // Without a due time the limit is null and ppoll waits for input alone. An interrupted
        // ppoll leaves every revents at zero, so only OnDue runs that round.
        if (::ppoll(Fds.data(), Fds.size(), LimitPtr, nullptr) < 0 && errno != EINTR)
            return;
        if (Fds.back().revents != 0)
            return;
        try {
            for (size_t From = 0; From < FEnds.size(); ++From) {
                if (!(Fds[From].revents & POLLIN))
                    continue;
                const ssize_t n = ::read(Fds[From].fd, Chunk, sizeof Chunk);
                if (n > 0)
                    OnChunk(From, rezidiz::TFrameData(Chunk, Chunk + n));
            }
            // OnDue runs on every wakeup, due or not, so a variation checks the time itself.
            OnDue();
        } catch (const std::system_error&) {
            return;  // an end stopped reading: the cable is cut
        }
    }
}

}  // namespace testsupport
