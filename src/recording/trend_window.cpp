/*
 * Keeps the window as a span plus a right edge that is used only while the window is held. While
 * live, Range ends at NowMs; otherwise it ends at FEndMs. Hold freezes the current edge, and zoom
 * and pan hold first, then move that edge without going past now.
 */
#include "recording/trend_window.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

TTrendRange TTrendWindow::Range(int64_t NowMs) const
{
    const int64_t End = Live() ? NowMs : FEndMs;
    return {End - FSpanMs, End};
}

void TTrendWindow::Hold(int64_t NowMs)
{
    if (Live())
        FEndMs = NowMs;
    FLive = false;
}

void TTrendWindow::SetSpan(int64_t SpanMs, int64_t NowMs)
{
    // A live window stays live with the new span; a paused one becomes held, so unpausing will not
    // make it follow again.
    if (!Live())
        Hold(NowMs);
    FSpanMs = std::clamp(SpanMs, MinSpanMs, MaxSpanMs);
}

void TTrendWindow::ZoomAt(double Factor, double Fraction, int64_t NowMs)
{
    if (!(Factor > 0) || !std::isfinite(Factor))
        return;
    const TTrendRange Old = Range(NowMs);
    Hold(NowMs);
    Fraction = std::clamp(Fraction, 0.0, 1.0);
    // Example: range 0..60000, Fraction 0.5, Factor 2: the anchor is 30000, Span 120000, and the
    // end is 90000, capped at NowMs.
    const double Anchor = double(Old.FromMs) + Fraction * double(FSpanMs);
    const int64_t Span = std::clamp(int64_t(std::llround(double(FSpanMs) * Factor)), MinSpanMs, MaxSpanMs);
    // Nothing is known after now: zooming out near it keeps the right edge there.
    FEndMs = std::min(int64_t(std::llround(Anchor + (1.0 - Fraction) * double(Span))), NowMs);
    FSpanMs = Span;
}

void TTrendWindow::Pan(int64_t DeltaMs, int64_t NowMs)
{
    Hold(NowMs);
    // Panning stops at now rather than into an empty future.
    FEndMs = std::min(FEndMs + DeltaMs, NowMs);
}

void TTrendWindow::SetPaused(bool Value, int64_t NowMs)
{
    // Pausing while live freezes the edge at now; FLive stays true, so unpausing follows the
    // newest again.
    if (Value && !FPaused && FLive)
        FEndMs = NowMs;
    FPaused = Value;
}

void TTrendWindow::BackToLive()
{
    FLive = true;
    FPaused = false;
}

}  // namespace zelvo
