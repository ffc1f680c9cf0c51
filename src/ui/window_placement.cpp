/*
 * Chooses the main window's rectangle at start from a stored rectangle and the current screen
 * rectangles. The target screen is the one overlapped most; if none is overlapped, it is the one
 * whose centre is nearest; if either stored edge is 0, it is the primary. The size is clamped to
 * that screen, then the window is either centred on it or pushed inside its edges.
 */
#include "ui/window_placement.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zelvo {
namespace {

// Returns 0 when the rectangles do not meet. The product is taken in 64 bits so a large area
// cannot overflow int.
int64_t OverlapArea(const QRect& A, const QRect& B)
{
    const QRect Common = A.intersected(B);
    return Common.isEmpty() ? 0 : int64_t(Common.width()) * Common.height();
}

// Squared distance between the two rectangles' centres.
int64_t CentreDistance(const QRect& A, const QRect& B)
{
    const int64_t DX = int64_t(A.center().x()) - B.center().x();
    const int64_t DY = int64_t(A.center().y()) - B.center().y();
    return DX * DX + DY * DY;
}

QRect CentredOn(const QRect& Screen, int Width, int Height)
{
    return QRect(Screen.left() + (Screen.width() - Width) / 2, Screen.top() + (Screen.height() - Height) / 2, Width,
                 Height);
}

}  // namespace

QRect PlaceWindow(const QRect& Stored, const std::vector<QRect>& Screens)
{
    if (Screens.empty())
        return Stored;

    const QRect* Best = nullptr;
    int64_t BestOverlap = 0;
    for (const QRect& Screen : Screens) {
        const int64_t Overlap = OverlapArea(Stored, Screen);
        // Strict comparison: on a tie the earlier screen wins, and zero overlap never selects a
        // screen, which leaves Best null.
        if (Overlap > BestOverlap) {
            BestOverlap = Overlap;
            Best = &Screen;
        }
    }
    const bool Visible = Best != nullptr;
    if (!Visible) {
        int64_t Nearest = std::numeric_limits<int64_t>::max();
        for (const QRect& Screen : Screens) {
            const int64_t Distance = CentreDistance(Stored, Screen);
            if (Distance < Nearest) {
                Nearest = Distance;
                Best = &Screen;
            }
        }
    }
    // No position stored: the primary screen's centre.
    if (Stored.left() == 0 || Stored.top() == 0)
        Best = &Screens.front();

    const QRect& Screen = *Best;
    const int Width = std::clamp(Stored.width(), 1, Screen.width());
    const int Height = std::clamp(Stored.height(), 1, Screen.height());
    // Centring is used whenever the window overlapped no screen, had to shrink, or has an unstored
    // edge. Only a visible window that fits keeps its position.
    if (!Visible || Width != Stored.width() || Height != Stored.height() || Stored.left() == 0 || Stored.top() == 0)
        return CentredOn(Screen, Width, Height);
    // Example: a 1200x900 window at (1000,300) on a 1920x1080 screen at (0,0) gets Left
    // clamp(1000,0,720)=720 and Top clamp(300,0,180)=180.
    const int Left = std::clamp(Stored.left(), Screen.left(), Screen.right() - Width + 1);
    const int Top = std::clamp(Stored.top(), Screen.top(), Screen.bottom() - Height + 1);
    return QRect(Left, Top, Width, Height);
}

}  // namespace zelvo
