// The freshness judge driven directly, with host times of the test's choice.

#include "session/freshness_judge.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using TSteady = std::chrono::steady_clock;

constexpr double Day = 86400.0;
const TDateTime DeviceT0 = 46000.5;  // some noon in 2025

// Host time Seconds after the start, its wall clock agreeing with the device's
// plus Offset seconds.
THostTime At(double Seconds, double Offset = 0)
{
    return {TSteady::time_point(std::chrono::duration_cast<TSteady::duration>(std::chrono::duration<double>(Seconds))),
            DeviceT0 + (Seconds + Offset) / Day};
}

TDateTime DeviceTime(double Seconds) { return DeviceT0 + Seconds / Day; }

TEST(FreshnessJudge, LiveStaleNoLinkAndLiveAgain)
{
    TFreshnessJudge Judge;
    EXPECT_EQ(Judge.State(At(0).Steady), fsUnknown);
    EXPECT_EQ(Judge.StateText(At(0).Steady), "No data yet");
    EXPECT_EQ(Judge.DataAge(At(0)), std::nullopt);

    Judge.ImageRead(DeviceTime(0), 1, At(1));
    EXPECT_EQ(Judge.State(At(1).Steady), fsLive);
    EXPECT_EQ(Judge.StateText(At(1).Steady), "Live");
    EXPECT_NEAR(Judge.DataAge(At(1))->count(), 1.0, 1e-3);

    // The device's data set changes every 2 s: live however long it runs.
    for (int i = 1; i <= 10; ++i)
        Judge.ImageRead(DeviceTime(2 * i), i + 1, At(2 * i + 1));
    EXPECT_EQ(Judge.State(At(21).Steady), fsLive);

    // The data set stops changing while the link answers (the read counter
    // goes on, which is no new data).
    for (int i = 11; i <= 16; ++i)
        Judge.ImageRead(DeviceTime(20), i + 1, At(2 * i + 1));
    EXPECT_EQ(Judge.State(At(30).Steady), fsLive) << "9 s unchanged is within the limit";
    EXPECT_EQ(Judge.State(At(33).Steady), fsStale);
    EXPECT_EQ(Judge.StateText(At(58).Steady), "Device data unchanged for 37 s");
    EXPECT_NEAR(Judge.DataAge(At(58))->count(), 38.0, 1e-3);
    EXPECT_EQ(Judge.Link(), lhOk);

    // Two failures: failing, and the data are no longer confirmed; the
    // third: lost, and no link wins over stale.
    Judge.ReadFailed(At(59));
    Judge.ReadFailed(At(60));
    EXPECT_EQ(Judge.Link(), lhFailing);
    EXPECT_EQ(Judge.State(At(60).Steady), fsUnconfirmed);
    EXPECT_FALSE(Judge.ValuesCurrent(At(60).Steady));
    Judge.ReadFailed(At(61));
    EXPECT_EQ(Judge.Link(), lhLost);
    EXPECT_EQ(Judge.State(At(61).Steady), fsNoLink);
    EXPECT_EQ(Judge.StateText(At(45).Steady), "No link, last good read 12 s ago");
    EXPECT_EQ(Judge.Data(At(61).Steady), fsStale) << "the data alone are still judged";

    // Back with a new data set.
    Judge.ImageRead(DeviceTime(62), 30, At(63));
    EXPECT_EQ(Judge.Link(), lhOk);
    EXPECT_EQ(Judge.State(At(63).Steady), fsLive);
}

TEST(FreshnessJudge, AClosedLinkIsNoLinkUntilOpenedAgain)
{
    TFreshnessJudge Judge;
    Judge.LinkClosed();
    EXPECT_EQ(Judge.State(At(0).Steady), fsNoLink);
    EXPECT_EQ(Judge.StateText(At(0).Steady), "No link");
    Judge.LinkOpened();
    EXPECT_EQ(Judge.State(At(0).Steady), fsUnknown);
    Judge.ImageRead(DeviceTime(0), 1, At(0));
    Judge.ReadFailed(At(1));
    Judge.ReadFailed(At(2));
    Judge.LinkClosed();
    Judge.LinkOpened();
    EXPECT_EQ(Judge.Link(), lhOk) << "a new opening starts counting failures anew";
    Judge.ReadFailed(At(3));
    Judge.ReadFailed(At(4));
    Judge.ReadAnswered(At(5));
    EXPECT_EQ(Judge.Link(), lhOk) << "a single register answered: the link works";
    EXPECT_EQ(*Judge.UnchangedFor(At(5).Steady), std::chrono::seconds(5)) << "but no new data set";
}

// Started again after a while without reads: the old data set standing still
// is no news about the device, which has not answered on this link yet.
TEST(FreshnessJudge, AfterTheLinkOpensNothingIsCurrentUntilAReadAnswers)
{
    TFreshnessJudge Judge;
    Judge.ImageRead(DeviceTime(0), 1, At(0));
    Judge.LinkClosed();
    EXPECT_EQ(Judge.StateText(At(14).Steady), "No link, last good read 14 s ago");
    Judge.LinkOpened();
    for (const double Seconds : {14.0, 16.0, 60.0}) {
        EXPECT_EQ(Judge.State(At(Seconds).Steady), fsUnknown) << Seconds;
        EXPECT_FALSE(Judge.ValuesCurrent(At(Seconds).Steady)) << Seconds;
    }
    EXPECT_EQ(Judge.StateText(At(16).Steady), "No data yet, last good read 16 s ago");
    EXPECT_EQ(Judge.StateWord(At(16).Steady), "No data yet");

    // It answers with the same data set as before: that one is stale indeed.
    Judge.ImageRead(DeviceTime(0), 1, At(61));
    EXPECT_EQ(Judge.State(At(61).Steady), fsStale);
    EXPECT_TRUE(Judge.ValuesCurrent(At(61).Steady));
    Judge.ImageRead(DeviceTime(62), 2, At(63));
    EXPECT_EQ(Judge.State(At(63).Steady), fsLive);
}

TEST(FreshnessJudge, NotPollingIsItsOwnStateAndItsValuesAgeOut)
{
    TFreshnessJudge Judge;
    Judge.SetPolled(false);
    EXPECT_EQ(Judge.State(At(0).Steady), fsUnknown) << "nothing read yet";
    Judge.ImageRead(DeviceTime(0), 1, At(0));
    EXPECT_EQ(Judge.State(At(1).Steady), fsNotPolling);
    EXPECT_EQ(Judge.StateWord(At(1).Steady), "Not polling");
    EXPECT_TRUE(Judge.ValuesCurrent(At(10).Steady)) << "read within the stale limit";
    EXPECT_FALSE(Judge.ValuesCurrent(At(11).Steady));
    EXPECT_EQ(Judge.StateText(At(125).Steady), "Not polling \u2014 last read 2 min ago");
    EXPECT_EQ(Judge.State(At(125).Steady), fsNotPolling) << "never stale: nobody looks";

    Judge.SetPolled(true);
    EXPECT_EQ(Judge.State(At(125).Steady), fsStale);
    Judge.SetPolled(false);
    Judge.ReadFailed(At(126), rezidiz::srNone);
    EXPECT_EQ(Judge.State(At(126).Steady), fsUnconfirmed) << "a failed read says more than not polling";
}

// The words name what the failed reads met, at the judge's address; a lamp
// or a word that says "No link" while the line is open would be wrong.
TEST(FreshnessJudge, FailedReadsAreNamedByWhatTheyMet)
{
    struct TCase {
        std::optional<rezidiz::TServerReply> Reply;
        const char* Word;
    };
    const TCase Cases[] = {
        {rezidiz::srNone, "No reply from address 5"},
        {rezidiz::srInvalidFrame, "Damaged reply from address 5"},
        {rezidiz::srUnexpectedReply, "Reply from another device than address 5"},
        {rezidiz::srUnmatchedReply, "Reply from address 5 does not match the request"},
        {rezidiz::srExceptionReply, "Exception reply from address 5"},
        {std::nullopt, "No link"},
    };
    for (const TCase& Case : Cases) {
        TFreshnessJudge Judge;
        Judge.SetAddress(5);
        // Never answered: no data, and the words say why.
        Judge.ReadFailed(At(1), Case.Reply);
        EXPECT_EQ(Judge.State(At(1).Steady), fsUnknown) << Case.Word;
        EXPECT_EQ(Judge.StateWord(At(1).Steady), Case.Word);
        EXPECT_EQ(Judge.StateText(At(1).Steady), Case.Word);
        Judge.ReadFailed(At(2), Case.Reply);
        Judge.ReadFailed(At(3), Case.Reply);
        EXPECT_EQ(Judge.State(At(3).Steady), fsNoLink) << Case.Word;
        EXPECT_EQ(Judge.StateWord(At(3).Steady), Case.Word);

        // Answered once, then failing: the last good read is named too.
        Judge.ImageRead(DeviceTime(4), 1, At(4));
        Judge.ReadFailed(At(5), Case.Reply);
        EXPECT_EQ(Judge.State(At(6).Steady), fsUnconfirmed) << Case.Word;
        EXPECT_EQ(Judge.StateText(At(6).Steady), std::string(Case.Word) + ", last good read 2 s ago");
    }
    TFreshnessJudge Closed;
    Closed.SetAddress(5);
    Closed.ReadFailed(At(1), rezidiz::srNone);
    Closed.LinkClosed();
    EXPECT_EQ(Closed.StateWord(At(1).Steady), "No link") << "a closed link is no link, whatever came before";
}

TEST(FreshnessJudge, WithoutADateANewReadCounterIsNewData)
{
    TFreshnessJudge Judge;
    Judge.SetStaleLimit(3s);
    Judge.ImageRead(0, 5, At(0));
    Judge.ImageRead(0, 6, At(3));
    EXPECT_EQ(Judge.State(At(5).Steady), fsLive);
    Judge.ImageRead(0, 6, At(6));
    EXPECT_EQ(Judge.State(At(7).Steady), fsStale);
    EXPECT_EQ(Judge.DataAge(At(7)), std::nullopt);
    EXPECT_EQ(Judge.ClockText(), "");
}

TEST(FreshnessJudge, ClockOffsetIsNamedBeyondAMinute)
{
    struct TCase {
        double HostAhead;  // seconds the host's clock is ahead of the device's
        const char* Text;
    };
    const TCase Cases[] = {
        {0, ""}, {59, ""}, {-59, ""}, {90, "device clock 90 s behind"}, {125, "device clock 2 min behind"},
        {-3 * 3600.0, "device clock 3 h ahead"},
    };
    for (const TCase& Case : Cases) {
        TFreshnessJudge Judge;
        Judge.ImageRead(DeviceTime(10), 1, At(10, Case.HostAhead));
        EXPECT_EQ(Judge.ClockText(), Case.Text) << Case.HostAhead;
        EXPECT_NEAR(Judge.DataAge(At(10, Case.HostAhead))->count(), Case.HostAhead, 1e-3) << Case.HostAhead;
    }
}

TEST(FreshnessJudge, DurationTexts)
{
    EXPECT_EQ(DurationText(0s), "0 s");
    EXPECT_EQ(DurationText(119.9s), "119 s");
    EXPECT_EQ(DurationText(120s), "2 min");
    EXPECT_EQ(DurationText(2h - 1s), "119 min");
    EXPECT_EQ(DurationText(47h), "47 h");
    EXPECT_EQ(DurationText(72h), "3 d");
    EXPECT_EQ(DurationText(-5s), "0 s");
    // A duration computed from times kept as fractions of a day.
    const double Wall = 46000.5;
    const double ThreeMinutesLater = Wall + 3.0 / 1440.0;
    EXPECT_EQ(DurationText(std::chrono::duration<double>((ThreeMinutesLater - Wall) * 86400.0)), "3 min");
    EXPECT_EQ(DurationText(std::chrono::duration<double>(((Wall + 37.0 / 86400.0) - Wall) * 86400.0)), "37 s");
}

}  // namespace
}  // namespace zelvo
