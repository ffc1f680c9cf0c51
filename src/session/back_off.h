#pragma once
// The back-off of a device that stopped answering while others on its line
// still do: waiting for its replies would take most of the line from them.
// Once it has failed TFreshnessJudge::LostAfterFailures reads in a row, it is
// read again only when BackOffFactor times as long as its last failed read
// took has passed since that read began: its waiting costs the line at most
// a tenth of its time, and it is back in every round at the first read after
// it answers again, at most one back-off period later. Alone on the line, or
// when no other device answers either, it costs no one and is read every
// round. Pure, so that the rule is tested without a line.

#include <chrono>
#include <cstdint>

namespace zelvo {

inline constexpr uint32_t BackOffFactor = 10;

struct TBackOffInput {
    uint32_t FailuresInARow = 0;
    // Another device of the line answers (is not backed off itself).
    bool OthersAnswer = false;
    std::chrono::steady_clock::duration LastTryTook{};
    // Since the last try began.
    std::chrono::steady_clock::duration SinceLastTry{};
};

// Whether the device is read in the round that starts now.
bool ReadInThisRound(const TBackOffInput& Input);

}  // namespace zelvo
