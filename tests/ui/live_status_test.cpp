// The status bar's live parts on their own: the freshness words with the
// data's age and the clock offset, and the counters with their tool tip.

#include "ui/counters_panel.h"
#include "ui/freshness_indicator.h"

#include <QToolButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zelvo::uitest {
namespace {

using namespace std::chrono_literals;

// Start pairs a steady clock point with a wall time counted in days; Later moves both forward
// together, so 3 s adds 3/86400 of a day to the wall time.
TEST(FreshnessIndicator, WordsWithTheDataAgeAndTheDeviceClock)
{
    const THostTime Start{std::chrono::steady_clock::time_point(100s), 46000.5};
    const auto Later = [&](std::chrono::seconds By) {
        return THostTime{Start.Steady + By, Start.Wall + double(By.count()) / 86400.0};
    };
    // One minute as a fraction of a day, the unit of TDateTime.
    const double Minute = 1.0 / 1440.0;
    struct TCase {
        const char* Name;
        TDateTime DeviceTime;  // of the one read at Start
        std::chrono::seconds ShownAfter;
        TFreshness State;
        const char* Line;
    };
    // The device's clock offset is shown only when it differs from the host's; a zero device time
    // leaves just "Live"; 37 s with no change turns the state to stale.
    const TCase Cases[] = {
        {"live, clocks agree", Start.Wall, 3s, fsLive, "Live \u00B7 data age 3 s"},
        {"live, device behind", Start.Wall - 3 * Minute, 3s, fsLive,
         "Live \u00B7 data age 3 min \u00B7 device clock 3 min behind"},
        {"live, device ahead", Start.Wall + 5 * Minute, 0s, fsLive,
         "Live \u00B7 data age 0 s \u00B7 device clock 5 min ahead"},
        {"stale", Start.Wall, 37s, fsStale, "Device data unchanged for 37 s \u00B7 data age 37 s"},
        {"no date sent", 0, 3s, fsLive, "Live"},
    };
    for (const TCase& Case : Cases) {
        TFreshnessJudge Judge;
        Judge.ImageRead(Case.DeviceTime, 1, Start);
        TFreshnessIndicator Indicator;
        Indicator.Show(Judge, Later(Case.ShownAfter));
        EXPECT_EQ(Indicator.State(), Case.State) << Case.Name;
        EXPECT_EQ(Indicator.Line().toStdString(), Case.Line) << Case.Name;
        // The indicator's text carries the name of the colour FreshnessColor picks for the same
        // moment, compared without regard to case.
        EXPECT_TRUE(Indicator.text().contains(FreshnessColor(Judge, Later(Case.ShownAfter).Steady).name(),
                                              Qt::CaseInsensitive))
            << Case.Name;
    }

    TFreshnessJudge Lost;
    Lost.ImageRead(Start.Wall, 1, Start);
    // After the link closes, the words give the time since the last good read.
    Lost.LinkClosed();
    EXPECT_EQ(FreshnessLine(Lost, Later(12s)), "No link, last good read 12 s ago \u00B7 data age 12 s");
    // A judge that has read nothing gives "No data yet".
    EXPECT_EQ(FreshnessLine(TFreshnessJudge(), Start), "No data yet");
}

TEST(CountersPanel, LineToolTipAndReset)
{
    TLinkCounts Counts;
    Counts.Requests = 12;
    Counts.Normal = 9;
    Counts.Timeouts = 1;
    Counts.Damaged = 1;
    Counts.Exceptions = 1;
    Counts.RequestsByFunction[3] = 11;
    Counts.RequestsByFunction[17] = 1;
    TCountersPanel Panel;
    // Before any Show, the tool tip says no requests have been made.
    EXPECT_EQ(Panel.toolTip(), "No requests yet");
    Panel.Show(Counts);
    EXPECT_EQ(Panel.Line(), QString::fromUtf8("Requests 12 \u00B7 Normal 9 \u00B7 Timeouts 1 \u00B7 Damaged 1 \u00B7 "
                                              "Exceptions 1 \u00B7 Unmatched 0 \u00B7 Writes 0"));
    // The tool tip lists requests by function number, one line each; a count of 1 still reads
    // "requests".
    EXPECT_EQ(Panel.toolTip(), "Function 3: 11 requests\nFunction 17: 1 requests");
    QSignalSpy Reset(&Panel, &TCountersPanel::ResetRequested);
    Panel.ResetButton()->click();
    EXPECT_EQ(Reset.count(), 1);
}

}  // namespace
}  // namespace zelvo::uitest
