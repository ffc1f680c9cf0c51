#pragma once
// TUartRelay: a null-modem cable between two programs that both open a path,
// like TPtyRelay, but delivering each byte no sooner than a real UART would:
// one character takes BitsPerCharacter / Baud seconds on the wire, and the
// characters of each direction follow one another back to back. A pseudo-
// terminal alone hands a whole frame over at once; behind this relay a reply
// takes as long to arrive as on a serial line.

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "support/byte_relay.h"
#include "support/pty_pair.h"

namespace testsupport {

class TUartRelay : public TByteRelay {
public:
    explicit TUartRelay(uint32_t Baud, uint32_t BitsPerCharacter = 10);
    ~TUartRelay() override { Stop(); }

    const std::string& PathA() const { return FA.SlavePath(); }
    const std::string& PathB() const { return FB.SlavePath(); }
    // The wire time of Count characters.
    std::chrono::nanoseconds WireTime(size_t Count) const { return FCharacterTime * static_cast<int64_t>(Count); }

private:
    // One direction of the cable: bytes taken from one end, each with the
    // moment its last bit has crossed the wire.
    struct TWire {
        std::deque<std::pair<TClock::time_point, uint8_t>> Queue;
        TClock::time_point Free{};  // when the wire has sent everything queued
    };

    void OnChunk(size_t From, const rezidiz::TFrameData& Bytes) override;
    std::optional<TClock::time_point> NextDue() const override;
    void OnDue() override;

    TPtyPair FA;
    TPtyPair FB;
    std::chrono::nanoseconds FCharacterTime;
    TWire FWires[2];  // by the end the bytes came from
};

}  // namespace testsupport
