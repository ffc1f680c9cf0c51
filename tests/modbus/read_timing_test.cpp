#include "modbus/read_timing.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using rezidiz::TReadTiming;

namespace {

struct TTimingCase {
    const char* Name;
    std::chrono::milliseconds Interval;
    std::chrono::milliseconds Total;
    int32_t Capacity;
    std::vector<std::pair<std::chrono::milliseconds, int32_t>> Arrivals;  // since the start
    std::optional<std::chrono::nanoseconds> EndsAt;  // first moment the read is over; none: never
    int32_t Received;
};

// A gap must be longer than the interval, so such a read ends 1 ns past it.
constexpr auto Past = 1ns;

const TTimingCase TimingCases[] = {
    {"SilenceEndsAtTotal", 50ms, 1000ms, 256, {}, 1000ms, 0},
    {"SilenceWithoutTotalNeverEnds", 50ms, 0ms, 256, {}, std::nullopt, 0},
    {"GapAfterDataEnds", 50ms, 1000ms, 256, {{10ms, 5}}, 60ms + Past, 5},
    {"ShortGapKeepsReading", 50ms, 1000ms, 256, {{10ms, 5}, {40ms, 5}}, 90ms + Past, 10},
    {"GapEqualToIntervalKeepsReading", 50ms, 1000ms, 256, {{10ms, 1}, {60ms, 1}}, 110ms + Past, 2},
    {"TotalCutsAStream", 50ms, 100ms, 256, {{0ms, 1}, {20ms, 1}, {40ms, 1}, {60ms, 1}, {80ms, 1}}, 100ms, 5},
    {"TotalBeforeGapEnds", 50ms, 100ms, 256, {{99ms, 3}}, 100ms, 3},
    {"NoTotalGapStillEnds", 50ms, 0ms, 256, {{10ms, 4}}, 60ms + Past, 4},
    {"CapacityEndsAtOnce", 50ms, 1000ms, 8, {{10ms, 5}, {20ms, 3}}, 20ms, 8},
    {"MoreThanRoomIsCapped", 50ms, 1000ms, 8, {{10ms, 12}}, 10ms, 8},
    {"ZeroCapacityEndsAtStart", 50ms, 0ms, 0, {}, 0ms, 0},
    {"ZeroIntervalEndsAtFirstPause", 0ms, 1000ms, 256, {{10ms, 2}}, 10ms + Past, 2},
    {"EmptyArrivalIsNoData", 50ms, 100ms, 256, {{10ms, 0}}, 100ms, 0},
};

class ReadTimingRule : public testing::TestWithParam<TTimingCase> {};

}  // namespace

TEST_P(ReadTimingRule, EndsWhereTheRuleSays)
{
    const TTimingCase& c = GetParam();
    const auto start = TReadTiming::TClock::now();
    TReadTiming timing(start, c.Interval, c.Total, c.Capacity);
    auto last = start;
    for (const auto& [at, count] : c.Arrivals) {
        ASSERT_FALSE(timing.Finished(start + at)) << "over before a byte at " << at.count() << " ms";
        timing.Arrived(start + at, count);
        last = start + at;
    }
    EXPECT_EQ(timing.Received(), c.Received);
    if (!c.EndsAt) {
        EXPECT_FALSE(timing.Finished(start + 10h));
        EXPECT_FALSE(timing.WaitLimit(last).has_value());
        return;
    }
    const auto end = start + *c.EndsAt;
    EXPECT_TRUE(timing.Finished(end));
    // A full buffer ends the read whatever the time; the time rules not earlier.
    if (c.Received < c.Capacity) {
        EXPECT_FALSE(timing.Finished(end - 1ns));
    }
    // A wait from the last event must not sleep past the end, nor stop more
    // than the gap's extra nanosecond before it.
    const auto limit = timing.WaitLimit(last);
    ASSERT_TRUE(limit.has_value());
    EXPECT_LE(last + *limit, end);
    EXPECT_GE(last + *limit, end - Past);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadTimingRule, testing::ValuesIn(TimingCases),
                         [](const testing::TestParamInfo<TTimingCase>& info) { return info.param.Name; });

TEST(ReadTimingListener, TotalLimitEndsOnlyAnIdleWait)
{
    const auto start = TReadTiming::TClock::now();
    TReadTiming idle(start, 50ms, 100ms, 256);
    idle.LimitTotalToIdle();
    EXPECT_TRUE(idle.Finished(start + 100ms));

    // A byte at 90 ms: the total limit is gone, the silence ends the read.
    TReadTiming busy(start, 50ms, 100ms, 256);
    busy.LimitTotalToIdle();
    busy.Arrived(start + 90ms, 1);
    EXPECT_FALSE(busy.Finished(start + 130ms));
    EXPECT_EQ(*busy.WaitLimit(start + 130ms), 10ms);
    EXPECT_TRUE(busy.Finished(start + 140ms + Past));
}

TEST(ReadTimingFrame, AWholeFrameEndsAtOnceAndTheIntervalCanChange)
{
    const auto start = TReadTiming::TClock::now();
    TReadTiming timing(start, 50ms, 1000ms, 256);
    timing.Arrived(start + 10ms, 3);
    // Inside an ASCII frame the pause may last longer than the interval.
    timing.SetInterval(1000ms);
    EXPECT_FALSE(timing.Finished(start + 500ms));
    timing.FrameComplete();
    EXPECT_TRUE(timing.Finished(start + 10ms));
    EXPECT_EQ(*timing.WaitLimit(start + 10ms), TReadTiming::TClock::duration::zero());
}
