// The trend's time window (live, held by zoom, pan and pause) and the words
// of a chart's tooltip and axis.

#include "recording/trend_point_text.h"
#include "recording/trend_window.h"
#include "support/scoped_environment.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

namespace zelvo {
namespace {

constexpr int64_t Now = 1'797'318'187'000;
constexpr int64_t Minute = 60'000;

TEST(TrendWindow, LiveFollowsTheNewestMomentUntilTheUserMovesIt)
{
    TTrendWindow Window;
    EXPECT_TRUE(Window.Live());
    EXPECT_EQ(Window.Range(Now).ToMs, Now);
    EXPECT_EQ(Window.Range(Now).FromMs, Now - 5 * Minute);
    Window.SetSpan(TTrendWindow::OneHourMs, Now);
    EXPECT_EQ(Window.Range(Now + Minute).FromMs, Now + Minute - 60 * Minute);

    // Panning holds the window: it no longer moves with time.
    Window.Pan(-10 * Minute, Now);
    EXPECT_FALSE(Window.Live());
    const TTrendRange Held = Window.Range(Now + 30 * Minute);
    EXPECT_EQ(Held.ToMs, Now - 10 * Minute);
    EXPECT_EQ(Held.FromMs, Now - 70 * Minute);
    // A preset keeps the held right edge.
    Window.SetSpan(TTrendWindow::FiveMinutesMs, Now);
    EXPECT_EQ(Window.Range(Now).ToMs, Now - 10 * Minute);
    EXPECT_EQ(Window.Range(Now).FromMs, Now - 15 * Minute);

    Window.BackToLive();
    EXPECT_TRUE(Window.Live());
    EXPECT_EQ(Window.Range(Now + 7).ToMs, Now + 7);
}

TEST(TrendWindow, ZoomKeepsTheMomentUnderThePointerInPlaceWithinItsLimits)
{
    TTrendWindow Window;
    Window.SetSpan(TTrendWindow::OneHourMs, Now);
    // The moment a quarter from the left stays a quarter from the left.
    const int64_t Anchor = Now - 45 * Minute;
    Window.ZoomAt(0.5, 0.25, Now);
    const TTrendRange In = Window.Range(Now + 99 * Minute);
    EXPECT_EQ(In.ToMs - In.FromMs, 30 * Minute);
    EXPECT_EQ(In.FromMs + (In.ToMs - In.FromMs) / 4, Anchor);

    for (int i = 0; i < 40; ++i)
        Window.ZoomAt(0.5, 0.5, Now);
    EXPECT_EQ(Window.SpanMs(), TTrendWindow::MinSpanMs);
    for (int i = 0; i < 40; ++i)
        Window.ZoomAt(2.0, 0.5, Now);
    EXPECT_EQ(Window.SpanMs(), TTrendWindow::MaxSpanMs);
    Window.ZoomAt(0.0, 0.5, Now);  // ignored
    EXPECT_EQ(Window.SpanMs(), TTrendWindow::MaxSpanMs);
}

// Nothing is known after now: neither panning nor zooming out moves the
// window's right edge past it.
TEST(TrendWindow, PanningAndZoomingStopAtNow)
{
    TTrendWindow Window;
    Window.Pan(10 * Minute, Now);
    EXPECT_EQ(Window.Range(Now).ToMs, Now);
    Window.Pan(-20 * Minute, Now);
    Window.Pan(15 * Minute, Now + Minute);
    EXPECT_EQ(Window.Range(Now + Minute).ToMs, Now - 5 * Minute);
    Window.Pan(15 * Minute, Now + Minute);
    EXPECT_EQ(Window.Range(Now + Minute).ToMs, Now + Minute);

    TTrendWindow Zoomed;
    Zoomed.ZoomAt(2.0, 0.5, Now);
    EXPECT_EQ(Zoomed.Range(Now).ToMs, Now);
    EXPECT_EQ(Zoomed.SpanMs(), 10 * Minute);
}

TEST(TrendWindow, PauseFreezesTheLiveWindowAndResumesIt)
{
    TTrendWindow Window;
    Window.SetPaused(true, Now);
    EXPECT_FALSE(Window.Live());
    EXPECT_EQ(Window.Range(Now + 3 * Minute).ToMs, Now);
    Window.SetPaused(false, Now + 3 * Minute);
    EXPECT_TRUE(Window.Live());
    EXPECT_EQ(Window.Range(Now + 3 * Minute).ToMs, Now + 3 * Minute);

    // Moved while paused, it stays held after the pause ends.
    Window.SetPaused(true, Now);
    Window.Pan(-Minute, Now + Minute);
    Window.SetPaused(false, Now + 2 * Minute);
    EXPECT_EQ(Window.Range(Now + 2 * Minute).ToMs, Now - Minute);
    Window.SetPaused(true, Now + 2 * Minute);
    Window.BackToLive();  // the double click ends the pause too
    EXPECT_TRUE(Window.Live());
}

// The zone of this test, made the process's at once and undone afterwards.
struct TUtcZone {
    TUtcZone() { tzset(); }
    ~TUtcZone() { Restore.reset(), tzset(); }
    std::optional<TScopedEnvironment> Restore{std::in_place, "TZ", "UTC0"};
};

TEST(TrendPointText, TellsTimesValueUnitAndStatusOrWhatHappened)
{
    TUtcZone Zone;
    TTrendStore Store(4);
    TTrendSample Sample;
    Sample.HostTimeMs = Now + 45;
    Sample.DeviceTime = *EncodeDateTime({2026, 12, 15, 7, 3, 6, 0});
    Sample.Values[0] = 20.9f;
    Sample.Status[0] = 0x03;
    Sample.Gas[0] = 1;   // O2
    Sample.Unit[0] = 3;  // Vol %
    Store.Add(Sample);
    Sample.Kind = tskFailed;
    Sample.HostTimeMs += 1000;
    Store.Add(Sample);
    Sample.Kind = tskStale;
    Sample.HostTimeMs += 1000;
    Store.Add(Sample);

    EXPECT_EQ(TrendPointText(Store, 0, 0),
              "Host time: 2026-12-15 07:03:07.045\nDevice data set: 2026-12-15 07:03:06\n"
              "Value: 20.90 Vol %\nStatus: Warmup");
    EXPECT_EQ(TrendPointText(Store, 1, 0), "Host time: 2026-12-15 07:03:08.045\nRead failed: no reading");
    EXPECT_TRUE(TrendPointText(Store, 2, 0).ends_with("Status: Warmup\nDevice data stale: not drawn"));
    EXPECT_EQ(TrendPointText(Store, 3, 0), "");
    EXPECT_EQ(TrendAxisLabel(Store, 0), "O2 [Vol %]");
    EXPECT_EQ(TrendAxisLabel(Store, 1), "Sensor 2");
    // The newest reading's state, past the markers after it.
    EXPECT_EQ(TrendLatestStateText(Store, 0), "Warmup");
    EXPECT_EQ(TrendLatestStateText(TTrendStore(2), 0), "");
}

}  // namespace
}  // namespace zelvo
