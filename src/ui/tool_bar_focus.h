#pragma once
// Tool bars reachable from the keyboard. Qt makes a tool bar's buttons
// unfocusable, so Tab passes them by; here they take the focus by Tab (not
// by a click, which would take it from the grid), and Space runs them.

class QToolBar;

namespace zelvo {

// Lets Tab reach the buttons Bar has now.
void MakeTabReachable(QToolBar& Bar);

}  // namespace zelvo
