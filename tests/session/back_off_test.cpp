// The back-off rule of a device that stopped answering, as a table.

#include "session/back_off.h"
#include "session/freshness_judge.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using namespace std::chrono_literals;

// One row holds the gtest name, the back-off input, and whether the device must be read in this
// round.
struct TBackOffCase {
    const char* Name;
    TBackOffInput Input;
    bool Read;
};

constexpr uint32_t Lost = TFreshnessJudge::LostAfterFailures;

// The first two rows are read because they have fewer than Lost failures. From Lost on, the rows
// that others answer expect a read only once ten times the last try's length has passed: 4000 ms
// for 400 ms, 200 ms for 20 ms, but not 29 s for 3 s. Rows where nobody else answers, or where the
// try took 0 ms, are read at once.
const TBackOffCase BackOffCases[] = {
    {"answering", {0, true, 400ms, 0ms}, true},
    {"failing, not lost yet", {Lost - 1, true, 400ms, 0ms}, true},
    {"lost, others answer, too soon", {Lost, true, 400ms, 3999ms}, false},
    {"lost, others answer, ten times its try passed", {Lost, true, 400ms, 4000ms}, true},
    {"long lost, the same period", {Lost + 50, true, 400ms, 4000ms}, true},
    {"lost, a quick failure is tried sooner", {Lost, true, 20ms, 200ms}, true},
    {"lost, a slow failure waits longer", {Lost, true, 3s, 29s}, false},
    {"lost, nobody else answers", {Lost, false, 400ms, 0ms}, true},
    {"lost, never tried (a line failure) ", {Lost, true, 0ms, 0ms}, true},
};

class BackOff : public ::testing::TestWithParam<TBackOffCase> {};

TEST_P(BackOff, ReadsADeadDeviceAtMostATenthOfTheTime)
{
    EXPECT_EQ(ReadInThisRound(GetParam().Input), GetParam().Read);
}

// TByCaseName is passed as gtest's name generator for the instances.
INSTANTIATE_TEST_SUITE_P(Rule, BackOff, ::testing::ValuesIn(BackOffCases), testsupport::TByCaseName());

}  // namespace
}  // namespace zelvo
