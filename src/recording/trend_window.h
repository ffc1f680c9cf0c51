#pragma once
// TTrendWindow: which stretch of time the trend shows. Live, it ends at the
// newest moment and moves on with it; zooming or panning holds it still where
// the user put it, as does pausing; back to live follows the newest again.

#include <cstdint>

namespace zelvo {

struct TTrendRange {
    int64_t FromMs = 0;
    int64_t ToMs = 0;
};

class TTrendWindow {
public:
    static constexpr int64_t FiveMinutesMs = 5 * 60 * 1000;
    static constexpr int64_t OneHourMs = 60 * 60 * 1000;
    static constexpr int64_t OneDayMs = 24 * OneHourMs;
    static constexpr int64_t OneYearMs = 365 * OneDayMs;
    // Zooming stops at these (beyond a day the stored history is shown).
    static constexpr int64_t MinSpanMs = 10 * 1000;
    static constexpr int64_t MaxSpanMs = OneYearMs;

    // The range shown at NowMs.
    TTrendRange Range(int64_t NowMs) const;

    int64_t SpanMs() const { return FSpanMs; }
    // Following the newest moment (neither paused nor moved by the user).
    bool Live() const { return FLive && !FPaused; }
    bool Paused() const { return FPaused; }

    // One of the preset windows; a held window keeps its right edge.
    void SetSpan(int64_t SpanMs, int64_t NowMs);
    // Zooms by Factor (below 1 in, above 1 out) around the moment at
    // Fraction (0 left edge .. 1 right edge), which stays where it is unless
    // the window would then end after NowMs.
    void ZoomAt(double Factor, double Fraction, int64_t NowMs);
    // Moves the window by DeltaMs (positive: later), to end at NowMs at the
    // latest.
    void Pan(int64_t DeltaMs, int64_t NowMs);
    // Holds the window where it is now, or lets it follow again.
    void SetPaused(bool Value, int64_t NowMs);
    void BackToLive();

private:
    void Hold(int64_t NowMs);

    int64_t FSpanMs = FiveMinutesMs;
    bool FLive = true;
    bool FPaused = false;
    int64_t FEndMs = 0;  // the right edge while held
};

}  // namespace zelvo
