#pragma once
// Where the main window goes when it starts, from the stored size and
// position and the screens there are now.

#include <QMargins>
#include <QRect>

#include <vector>

namespace zelvo {

// Room for a window frame that the window system has not told yet: a title
// bar and thin borders.
inline constexpr QMargins AssumedFrame(4, 30, 4, 4);

// Screens holds each screen's geometry in desktop coordinates, the primary
// screen first. The window goes to the screen it overlaps most; when it
// overlaps none (a screen unplugged since, or a position from another
// set-up), it is centred on the screen nearest to it, so it never opens
// where nothing of it shows. A stored size that does not fit the screen is
// cut to it and centred there; a window partly off its screen is moved onto
// it. A stored left or top edge of 0 (nothing stored) centres the window on
// the primary screen. Without any screen the stored rectangle is used.
QRect PlaceWindow(const QRect& Stored, const std::vector<QRect>& Screens);

}  // namespace zelvo
