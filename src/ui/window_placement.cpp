#include "ui/window_placement.h"

#include <algorithm>

namespace zelvo {

QRect PlaceWindow(const QRect& Stored, QSize Screen)
{
    int W = Stored.width();
    int H = Stored.height();
    int L = Stored.left();
    int T = Stored.top();
    const int SW = Screen.width();
    const int SH = Screen.height();
    if (SW < W || SH < H) {
        W = std::min(W, SW);
        H = std::min(H, SH);
        L = (SW - W) / 2;
        T = (SH - H) / 2;
    }
    if (L == 0 || T == 0) {
        L = (SW - W) / 2;
        T = (SH - H) / 2;
    }
    return QRect(L, T, W, H);
}

}  // namespace zelvo
