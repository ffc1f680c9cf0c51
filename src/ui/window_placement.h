#pragma once
// Where the main window goes when it starts, from the stored size and
// position and the primary screen's size.

#include <QRect>
#include <QSize>

namespace zelvo {

// A stored size that does not fit the screen is cut to it and centred; a
// stored left or top edge of 0 (no position stored, or an edge at the
// screen's edge) centres the window. Anything else is used as stored,
// negative positions (a monitor left of or above the primary one) included.
QRect PlaceWindow(const QRect& Stored, QSize Screen);

}  // namespace zelvo
