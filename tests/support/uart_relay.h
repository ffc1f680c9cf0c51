#pragma once
// TUartRelay: a null-modem cable between two programs that both open a path,
// like TPtyRelay, but delivering each byte no sooner than a real UART would:
// one character takes BitsPerCharacter / Baud seconds on the wire, and the
// characters of each direction follow one another back to back. A pseudo-
// terminal alone hands a whole frame over at once; behind this relay a reply
// takes as long to arrive as on a serial line.

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "modbus/unique_fd.h"
#include "support/pty_pair.h"

namespace testsupport {

class TUartRelay {
public:
    explicit TUartRelay(uint32_t Baud, uint32_t BitsPerCharacter = 10);
    ~TUartRelay();

    TUartRelay(const TUartRelay&) = delete;
    TUartRelay& operator=(const TUartRelay&) = delete;

    const std::string& PathA() const { return FA.SlavePath(); }
    const std::string& PathB() const { return FB.SlavePath(); }
    // The wire time of Count characters.
    std::chrono::nanoseconds WireTime(size_t Count) const { return FCharacterTime * static_cast<int64_t>(Count); }

private:
    void Run();

    TPtyPair FA;
    TPtyPair FB;
    std::chrono::nanoseconds FCharacterTime;
    rezidiz::TUniqueFd FStop;  // eventfd that ends the thread
    std::thread FThread;
};

}  // namespace testsupport
