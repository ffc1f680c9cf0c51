// The trend's ring of samples and its decimation to pixel columns.

#include "recording/trend_decimation.h"
#include "recording/trend_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace zelvo {
namespace {

constexpr int64_t Start = 1'750'000'000'000;  // some host time in ms

// Every sensor slot gets the same value and status, so a test may read any sensor index and still
// find the value it passed. The default status equals the one the status test below calls Ok.
TTrendSample Reading(int64_t TimeMs, float Value, uint8_t Status = 0x0F)
{
    TTrendSample Sample;
    Sample.HostTimeMs = TimeMs;
    Sample.DeviceTime = 45000.5;
    Sample.Values.fill(Value);
    Sample.Status.fill(Status);
    return Sample;
}

// Only the time and the kind are set. Values, status and labels stay as a default-constructed
// TTrendSample has them.
TTrendSample Marker(int64_t TimeMs, TTrendSampleKind Kind)
{
    TTrendSample Sample;
    Sample.HostTimeMs = TimeMs;
    Sample.Kind = Kind;
    return Sample;
}

TEST(TrendStore, KeepsTheNewestSamplesInOrderOnceTheRingWraps)
{
    TTrendStore Store(5);
    // Capacity 5 and 12 additions: the readings at 0–6 s are overwritten, and index 0 is then the
    // oldest kept one, 7 s.
    for (int i = 0; i < 12; ++i)
        Store.Add(Reading(Start + i * 1000, float(i)));
    ASSERT_EQ(Store.Size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(Store.HostTimeMs(i), Start + int64_t(7 + i) * 1000);
        EXPECT_EQ(Store.Value(i, 3), float(7 + i));
    }
    // Searching by time works across the seam of the ring.
    EXPECT_EQ(Store.LowerBound(Start + 9000), 2u);
    // Kept times are 7000 to 11000 ms after Start. 8500 lies between index 1 (8000) and index 2
    // (9000), so the lower bound is 2, the same as for the exact 9000.
    EXPECT_EQ(Store.LowerBound(Start + 8500), 2u);
    // The upper bound of an exact match steps past it, to index 3.
    EXPECT_EQ(Store.UpperBound(Start + 9000), 3u);
    // A time before every kept sample gives 0. One after them all gives Size(), 5.
    EXPECT_EQ(Store.LowerBound(Start), 0u);
    EXPECT_EQ(Store.LowerBound(Start + 99'000), 5u);
    // 9400 is 400 ms from index 2 and 600 ms from index 3, so the nearest is 2. 9600 goes the
    // other way. Outside the data the result is clamped to 0 or Size() - 1 = 4.
    EXPECT_EQ(Store.Nearest(Start + 9400), 2u);
    EXPECT_EQ(Store.Nearest(Start + 9600), 3u);
    EXPECT_EQ(Store.Nearest(Start), 0u);
    EXPECT_EQ(Store.Nearest(Start + 99'000), 4u);

    // A decimation over the whole ring sees exactly the five kept readings.
    const auto Columns = DecimateTrend(Store, 0, Start, Start + 20'000, 20);
    ASSERT_EQ(Columns.size(), 5u);
    EXPECT_EQ(Columns.front().First, 7.0f);
    EXPECT_EQ(Columns.back().Last, 11.0f);
}

TEST(TrendStore, MemoryIsTakenOnceAndStaysFixedAtTheCap)
{
    TTrendStore Store;
    const size_t Empty = Store.MemoryBytes();
    // 24 h at one read per second for eight sensors fits in a few megabytes.
    EXPECT_EQ(Store.Capacity(), 86'400u);
    EXPECT_LT(Empty, 6u * 1024 * 1024);
    // 2 × 86 400 + 17 = 172 817 readings wrap the ring twice. The oldest kept one is number 172
    // 817 − 86 400 = 86 417, which is Capacity() + 17.
    for (size_t i = 0; i < 2 * Store.Capacity() + 17; ++i)
        Store.Add(Reading(Start + int64_t(i) * 1000, float(i % 100)));
    EXPECT_EQ(Store.Size(), Store.Capacity());
    EXPECT_EQ(Store.MemoryBytes(), Empty);
    EXPECT_EQ(Store.HostTimeMs(0), Start + int64_t(Store.Capacity() + 17) * 1000);
}

TEST(TrendStore, AWallClockSetBackDoesNotBreakTheTimeOrder)
{
    TTrendStore Store(10);
    Store.Add(Reading(Start + 5000, 1));
    Store.Add(Reading(Start + 2000, 2));  // clock set back three seconds
    Store.Add(Reading(Start + 6000, 3));
    // The reading added at 2000 ms is stored with the previous time, 5000 ms, but keeps its value
    // 2. Times therefore never decrease, and the binary searches stay valid.
    EXPECT_EQ(Store.HostTimeMs(1), Start + 5000);
    EXPECT_EQ(Store.Value(1, 0), 2.0f);
    // The stored times are 5000, 5000 and 6000, so the first one at or after 5500 is index 2.
    EXPECT_EQ(Store.LowerBound(Start + 5500), 2u);
}

TEST(TrendStore, KeepsTheLabelsOfTheNewestReadingOnly)
{
    TTrendStore Store(4);
    TTrendSample First = Reading(Start, 1);
    First.Gas.fill(5);
    First.Unit.fill(2);
    Store.Add(First);
    // Index 0 and index 7 are both checked, the first and the last of the eight sensors. The
    // marker's default labels must not replace any of them.
    Store.Add(Marker(Start + 1000, tskFailed));  // a marker has no labels
    EXPECT_EQ(Store.Gas()[0], 5);
    EXPECT_EQ(Store.Unit()[7], 2);
}

// Per column the lowest and highest reading must be exactly those of the
// readings whose times fall into it, however samples and columns relate.
TEST(TrendDecimation, KeepsEachColumnsLowestAndHighestReading)
{
    // A fixed seed makes the noise and the failures repeatable.
    std::mt19937 Random(7);
    std::uniform_real_distribution<float> Noise(-100, 100);
    TTrendStore Store(5000);
    for (int i = 0; i < 7000; ++i)  // wraps: the first 2000 are gone
        Store.Add(Reading(Start + int64_t(i) * 1000, Noise(Random)));

    struct TCase {
        int64_t From, To;
        int32_t Columns;
    };
    const int64_t First = Store.HostTimeMs(0), Last = Store.HostTimeMs(Store.Size() - 1);
    for (const TCase& Case : {TCase{First, Last, 800},       // several readings per column
                              TCase{First, Last, 7},         // hundreds per column
                              TCase{First + 1500, First + 40'500, 300},  // fewer readings than columns
                              TCase{First - 99'000, First + 3000, 50}}) {  // window reaching before the data
        SCOPED_TRACE(testing::Message() << "columns " << Case.Columns);
        const auto Columns = DecimateTrend(Store, 2, Case.From, Case.To, Case.Columns);
        std::vector<float> Min(Case.Columns, std::numeric_limits<float>::max());
        std::vector<float> Max(Case.Columns, std::numeric_limits<float>::lowest());
        for (size_t i = 0; i < Store.Size(); ++i) {
            const int64_t Time = Store.HostTimeMs(i);
            if (Time < Case.From || Time > Case.To)
                continue;
            // The reference mapping uses integer division and clamps to the last column, so a
            // reading exactly at To does not land in column Columns. For example, in the third
            // case a reading 500 ms after From gives 500 × 300 / 39 000 = 3.
            const int64_t Column = std::min<int64_t>((Time - Case.From) * Case.Columns / (Case.To - Case.From),
                                                     Case.Columns - 1);
            Min[Column] = std::min(Min[Column], Store.Value(i, 2));
            Max[Column] = std::max(Max[Column], Store.Value(i, 2));
        }
        const auto Filled = std::count_if(Min.begin(), Min.end(), [](float v) { return v != std::numeric_limits<float>::max(); });
        // Columns without any reading must be left out of the result, not returned empty.
        ASSERT_EQ(Columns.size(), size_t(Filled));
        for (const TTrendColumn& Column : Columns) {
            EXPECT_EQ(Column.Min, Min[Column.Column]) << "column " << Column.Column;
            EXPECT_EQ(Column.Max, Max[Column.Column]) << "column " << Column.Column;
        }
        EXPECT_TRUE(std::is_sorted(Columns.begin(), Columns.end(),
                                   [](const auto& a, const auto& b) { return a.Column < b.Column; }));
    }
}

TEST(TrendDecimation, ASpikeOfOneReadingSurvivesTheWholeDay)
{
    TTrendStore Store;
    for (int i = 0; i < 86'400; ++i)
        Store.Add(Reading(Start + int64_t(i) * 1000, i == 51'234 ? 999.0f : 20.9f));
    // The window ends at the last reading. 600 columns over 86 399 s are about 144 s each, so
    // every column is filled.
    const auto Columns = DecimateTrend(Store, 0, Start, Start + 86'399'000, 600);
    ASSERT_EQ(Columns.size(), 600u);
    const auto Peak = std::max_element(Columns.begin(), Columns.end(),
                                       [](const auto& a, const auto& b) { return a.Max < b.Max; });
    EXPECT_EQ(Peak->Max, 999.0f);
    EXPECT_EQ(Peak->Column, 51'234 * 600 / 86'399);
    // The spike's column still reports the ordinary 20.9 readings around it as its minimum.
    EXPECT_EQ(Peak->Min, 20.9f);
}

TEST(TrendDecimation, FailedStaleAndStoppedReadsBreakTheLine)
{
    TTrendStore Store(100);
    int64_t t = Start;
    auto Add = [&](const TTrendSample& Sample) { Store.Add(Sample); t += 1000; };
    Add(Reading(t, 1));
    Add(Reading(t, 2));
    Add(Marker(t, tskFailed));
    Add(Reading(t, 3));
    Add(Marker(t, tskStale));
    Add(Reading(t, 4));
    Add(Marker(t, tskStopped));
    Add(Reading(t, 5));
    Add(Reading(t, 6));

    // 1000 columns over 9 s are 9 ms each, so each sample has a column to itself. The three
    // markers make no column, which leaves six.
    const auto Columns = DecimateTrend(Store, 4, Start, t, 1000);  // one reading per column
    ASSERT_EQ(Columns.size(), 6u);
    std::vector<bool> Breaks;
    for (const auto& Column : Columns)
        Breaks.push_back(Column.BreakBefore);
    // The first column breaks because there is nothing before it. The readings 3, 4 and 5 each
    // follow a marker, while 2 and 6 follow a reading directly.
    EXPECT_EQ(Breaks, (std::vector<bool>{true, false, true, true, true, false}));

    // Squeezed into two columns (times 0-3 s and 4-8 s), gaps fall inside them.
    const auto Wide = DecimateTrend(Store, 4, Start, Start + 8000, 2);
    ASSERT_EQ(Wide.size(), 2u);
    EXPECT_TRUE(Wide[0].GapWithin);  // the failed read
    EXPECT_EQ(Wide[0].Min, 1.0f);
    EXPECT_EQ(Wide[0].Max, 3.0f);
    EXPECT_TRUE(Wide[1].BreakBefore);  // the stale read
    EXPECT_TRUE(Wide[1].GapWithin);    // the stop
    EXPECT_EQ(Wide[1].First, 4.0f);
    EXPECT_EQ(Wide[1].Last, 6.0f);
}

TEST(TrendDecimation, AValueThatIsNoNumberBreaksOnlyItsOwnSensor)
{
    TTrendStore Store(10);
    for (int i = 0; i < 5; ++i) {
        TTrendSample Sample = Reading(Start + i * 1000, float(i));
        if (i == 2)
            Sample.Values[6] = std::numeric_limits<float>::quiet_NaN();
        if (i == 3)
            Sample.Values[6] = std::numeric_limits<float>::infinity();
        Store.Add(Sample);
    }
    // Five columns over 4000 ms put reading i into column i, with 4000 ms clamped to 4. NaN and
    // infinity are both dropped for sensor 6, which leaves readings 0, 1 and 4.
    const auto Broken = DecimateTrend(Store, 6, Start, Start + 4000, 5);
    ASSERT_EQ(Broken.size(), 3u);
    EXPECT_TRUE(Broken[2].BreakBefore);
    EXPECT_EQ(Broken[2].First, 4.0f);
    const auto Whole = DecimateTrend(Store, 5, Start, Start + 4000, 5);
    ASSERT_EQ(Whole.size(), 5u);
    // The first column is skipped because it may break for having nothing before it.
    EXPECT_TRUE(std::none_of(Whole.begin() + 1, Whole.end(), [](const auto& c) { return c.BreakBefore; }));
}

TEST(TrendDecimation, MarksWhereTheSensorStatusChanges)
{
    TTrendStore Store(20);
    const uint8_t Warmup = 0x03, Ok = 0x0F, Fault = 0x48;
    const uint8_t Statuses[] = {Warmup, Warmup, Warmup, Ok, Ok, Ok, Ok, Fault, Fault, Fault};
    for (int i = 0; i < 10; ++i)
        Store.Add(Reading(Start + i * 1000, 1, Statuses[i]));

    std::vector<int32_t> Changed;
    // The columns are i × 10 / 9, so the first Ok reading (i = 3) falls in column 3 and the first
    // Fault reading (i = 7) in column 7. Column 0 is not flagged, as the first reading has nothing
    // to compare with.
    for (const auto& Column : DecimateTrend(Store, 1, Start, Start + 9000, 10))
        if (Column.StatusChange)
            Changed.push_back(Column.Column);
    EXPECT_EQ(Changed, (std::vector<int32_t>{3, 7}));

    // A window starting right after the warm-up still sees the change at its
    // first reading; one starting later sees none there.
    const auto FromChange = DecimateTrend(Store, 1, Start + 3000, Start + 9000, 6);
    EXPECT_TRUE(FromChange.front().StatusChange);
    EXPECT_EQ(FromChange.front().Status, Ok);
    EXPECT_FALSE(DecimateTrend(Store, 1, Start + 4000, Start + 9000, 5).front().StatusChange);
}

TEST(TrendDecimation, NothingToDrawForEmptyOrInvalidRequests)
{
    TTrendStore Store(10);
    EXPECT_TRUE(DecimateTrend(Store, 0, Start, Start + 1000, 10).empty());
    Store.Add(Reading(Start, 1));
    EXPECT_TRUE(DecimateTrend(Store, 0, Start, Start, 10).empty());
    EXPECT_TRUE(DecimateTrend(Store, 0, Start, Start + 1000, 0).empty());
    EXPECT_TRUE(DecimateTrend(Store, 8, Start, Start + 1000, 10).empty());
    EXPECT_TRUE(DecimateTrend(Store, -1, Start, Start + 1000, 10).empty());
    // The only reading lies 1 ms before this window.
    EXPECT_TRUE(DecimateTrend(Store, 0, Start + 1, Start + 1000, 10).empty());
    // A reading exactly at the window's end lands in the last column.
    const auto End = DecimateTrend(Store, 0, Start - 1000, Start, 10);
    ASSERT_EQ(End.size(), 1u);
    EXPECT_EQ(End[0].Column, 9);
}

}  // namespace
}  // namespace zelvo
