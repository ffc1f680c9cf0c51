#include "support/uart_relay.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>
#include <system_error>

namespace testsupport {

namespace {

using TClock = std::chrono::steady_clock;

// One direction of the cable: bytes taken from one master, each with the
// moment its last bit has crossed the wire.
struct TWire {
    int From;
    int To;
    std::deque<std::pair<TClock::time_point, uint8_t>> Queue;
    TClock::time_point Free{};  // when the wire has sent everything queued
};

}  // namespace

TUartRelay::TUartRelay(uint32_t Baud, uint32_t BitsPerCharacter)
    : FCharacterTime(std::chrono::nanoseconds(1'000'000'000LL * BitsPerCharacter / std::max<uint32_t>(Baud, 1))),
      FStop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!FStop.Valid())
        throw std::system_error(errno, std::generic_category(), "eventfd");
    FThread = std::thread([this] { Run(); });
}

TUartRelay::~TUartRelay()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(FStop.Get(), &one, sizeof one);
    FThread.join();
}

void TUartRelay::Run()
{
    TWire wires[2] = {{FA.Master(), FB.Master(), {}, {}}, {FB.Master(), FA.Master(), {}, {}}};
    uint8_t chunk[4096];
    for (;;) {
        // Sleep until input comes or the next byte is due.
        std::optional<TClock::time_point> due;
        for (const TWire& w : wires)
            if (!w.Queue.empty())
                due = due ? std::min(*due, w.Queue.front().first) : w.Queue.front().first;
        timespec limit {};
        timespec* limitPtr = nullptr;
        if (due) {
            const auto wait = std::max(*due - TClock::now(), TClock::duration::zero());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
            limit = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            limitPtr = &limit;
        }
        pollfd fds[3] = {{FA.Master(), POLLIN, 0}, {FB.Master(), POLLIN, 0}, {FStop.Get(), POLLIN, 0}};
        if (::ppoll(fds, 3, limitPtr, nullptr) < 0 && errno != EINTR)
            return;
        if (fds[2].revents != 0)
            return;
        const auto now = TClock::now();
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            TWire& w = wires[i];
            for (ssize_t k = 0; k < n; ++k) {
                w.Free = std::max(w.Free, now) + FCharacterTime;
                w.Queue.emplace_back(w.Free, chunk[k]);
            }
        }
        // Hand over every byte whose time has come, in one write per side.
        for (TWire& w : wires) {
            rezidiz::TFrameData ready;
            while (!w.Queue.empty() && w.Queue.front().first <= TClock::now()) {
                ready.push_back(w.Queue.front().second);
                w.Queue.pop_front();
            }
            if (ready.empty())
                continue;
            try {
                WriteAll(w.To, ready);
            } catch (const std::system_error&) {
                return;  // the other end stopped reading: the cable is cut
            }
        }
    }
}

}  // namespace testsupport
