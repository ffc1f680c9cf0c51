#pragma once
// TNoisyTraffic: what a monitor hears on a busy RS-485 line, made up: a
// master reading registers of a few servers, each request answered, and
// stray bytes at turnarounds (where one driver lets go of the line and the
// other takes it) and now and then a frame damaged on its way. Known to the
// byte, so that a test or a benchmark can count which valid frames a
// listener found. RTU framing.

#include "modbus/types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

struct TNoisyTraffic {
    // What goes on the line, piece by piece: stray bytes and a frame.
    std::vector<rezidiz::TFrameData> Pieces;
    // The valid frames among them (binary, CRC included), in line order.
    std::vector<rezidiz::TFrameData> Valid;
    size_t StrayBytes = 0;
    size_t Damaged = 0;

    // The valid frames, in order, that Heard holds (each a whole frame as
    // heard); what Heard holds besides is passed over.
    size_t CountHeard(const std::vector<rezidiz::TFrameData>& Heard) const;
};

// Frames until their bytes (stray bytes included) reach Bytes. Stray bytes
// (one or two of any value) come before about one frame in three; about one
// frame in a hundred has a byte changed. The same Seed makes the same line.
TNoisyTraffic MakeNoisyTraffic(size_t Bytes, uint32_t Seed = 1);

}  // namespace testsupport
