/*
 * Generates a reproducible RS-485 capture. A seeded generator builds pairs of
 * read-holding-registers requests and replies with RTU CRCs. Some frames get stray bytes in front
 * or one byte changed, and the frames left intact are recorded as valid. CountHeard then matches a
 * listener's frames against that list, in order.
 */
#include "support/noisy_traffic.h"

#include "modbus/buffer.h"

#include <random>

namespace testsupport {

namespace {

rezidiz::TFrameData WithCrc(rezidiz::TFrameData Body)
{
    rezidiz::TModbusBuffer buffer(300);
    for (const uint8_t byte : Body)
        buffer.PutByte(byte);
    // The CRC is appended low byte first, as Modbus RTU frames carry it.
    const uint16_t crc = buffer.CRC16();
    Body.push_back(static_cast<uint8_t>(crc & 0xFF));
    Body.push_back(static_cast<uint8_t>(crc >> 8));
    return Body;
}

}  // namespace

TNoisyTraffic MakeNoisyTraffic(size_t Bytes, uint32_t Seed)
{
    std::mt19937 random(Seed);
    // below(n) yields 0 to n-1, so below(3) == 0 happens about one time in three.
    const auto below = [&random](uint32_t Limit) { return std::uniform_int_distribution<uint32_t>(0, Limit - 1)(random); };
    TNoisyTraffic traffic;
    size_t total = 0;
    const auto add = [&](rezidiz::TFrameData Frame) {
        rezidiz::TFrameData piece;
        // A turnaround glitch: one or two bytes of anything.
        if (below(3) == 0) {
            const uint32_t stray = 1 + below(2);
            for (uint32_t i = 0; i < stray; ++i)
                piece.push_back(static_cast<uint8_t>(below(256)));
            traffic.StrayBytes += stray;
        }
        const bool damaged = below(100) == 0;
        if (damaged) {
            // XOR with a value from 1 to 255 always changes the byte, so a damaged frame never
            // equals its original; it is left out of Valid.
            Frame[below(static_cast<uint32_t>(Frame.size()))] ^= static_cast<uint8_t>(1 + below(255));
            ++traffic.Damaged;
        } else {
            traffic.Valid.push_back(Frame);
        }
        piece.insert(piece.end(), Frame.begin(), Frame.end());
        total += piece.size();
        traffic.Pieces.push_back(std::move(piece));
    };
    while (total < Bytes) {
        const auto address = static_cast<uint8_t>(1 + below(5));
        const auto start = static_cast<uint16_t>(below(100));
        const auto count = static_cast<uint16_t>(1 + below(12));
        // A function 3 request with start and count. The reply that follows carries 2 * count data
        // bytes: count 4 gives byte count 8 and eight random bytes.
        add(WithCrc({address, 0x03, static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(start & 0xFF),
                     static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count & 0xFF)}));
        rezidiz::TFrameData reply{address, 0x03, static_cast<uint8_t>(2 * count)};
        for (uint32_t i = 0; i < 2u * count; ++i)
            reply.push_back(static_cast<uint8_t>(below(256)));
        add(WithCrc(std::move(reply)));
    }
    return traffic;
}

size_t TNoisyTraffic::CountHeard(const std::vector<rezidiz::TFrameData>& Heard) const
{
    // In order: a frame heard twice, or heard where it was not sent, does not
    // count. The first match on from the last keeps a frame sent twice over
    // (the same request again) from skipping the frames between.
    size_t found = 0;
    // next only moves forward. For Valid A, B, C and Heard A, A, C, the second A finds no A from
    // index 1 on, and C still matches, giving 2.
    size_t next = 0;
    for (const rezidiz::TFrameData& frame : Heard) {
        for (size_t i = next; i < Valid.size(); ++i) {
            if (Valid[i] == frame) {
                ++found;
                next = i + 1;
                break;
            }
        }
    }
    return found;
}

}  // namespace testsupport
