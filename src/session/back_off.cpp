/*
 * Reads a device every round until LostAfterFailures failures beside answering devices, then only
 * after BackOffFactor times its last failed read.
 */
#include "session/back_off.h"

#include "session/freshness_judge.h"

namespace zelvo {

bool ReadInThisRound(const TBackOffInput& Input)
{
    if (Input.FailuresInARow < TFreshnessJudge::LostAfterFailures || !Input.OthersAnswer)
        return true;
    return Input.SinceLastTry >= Input.LastTryTook * BackOffFactor;
}

}  // namespace zelvo
