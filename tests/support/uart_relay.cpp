/*
 * Delays each byte passing between the two pseudo-terminal masters by its serial wire time.
 * OnChunk stamps each byte with the moment it would finish crossing. NextDue reports the earliest
 * stamp of either direction, and OnDue hands every due byte to the opposite end.
 */
#include "support/uart_relay.h"

#include <algorithm>

namespace testsupport {

TUartRelay::TUartRelay(uint32_t Baud, uint32_t BitsPerCharacter)
    : FCharacterTime(std::chrono::nanoseconds(1'000'000'000LL * BitsPerCharacter / std::max<uint32_t>(Baud, 1)))
{
    Start({FA.Master(), FB.Master()});
}

void TUartRelay::OnChunk(size_t From, const rezidiz::TFrameData& Bytes)
{
    TWire& Wire = FWires[From];
    const TClock::time_point Now = TClock::now();
    for (const uint8_t Byte : Bytes) {
        // Bytes follow one another back to back: an idle wire starts now. Three bytes arriving on
        // an idle wire fall due at now plus one, two and three character times. Each queue
        // therefore stays in time order.
        Wire.Free = std::max(Wire.Free, Now) + FCharacterTime;
        Wire.Queue.emplace_back(Wire.Free, Byte);
    }
}

std::optional<TByteRelay::TClock::time_point> TUartRelay::NextDue() const
{
    std::optional<TClock::time_point> Due;
    for (const TWire& Wire : FWires)
        if (!Wire.Queue.empty())
            Due = Due ? std::min(*Due, Wire.Queue.front().first) : Wire.Queue.front().first;
    return Due;
}

// Hands over every byte whose time has come, in one write per side.
void TUartRelay::OnDue()
{
    for (size_t From = 0; From < 2; ++From) {
        TWire& Wire = FWires[From];
        rezidiz::TFrameData Ready;
        while (!Wire.Queue.empty() && Wire.Queue.front().first <= TClock::now()) {
            Ready.push_back(Wire.Queue.front().second);
            Wire.Queue.pop_front();
        }
        if (!Ready.empty())
            Send(1 - From, Ready);
    }
}

}  // namespace testsupport
