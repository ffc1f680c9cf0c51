#pragma once
// The geometry and state rules of what the grid draws over its cells: relay
// and timer pictures, the flow bar and the button faces. Pure functions, so
// the rules can be checked without pixels.

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>

namespace zelvo {

// Nine picture slots from the cell's left edge, one picture width apart.
inline constexpr int32_t RelaySlotCount = 9;

// Slot k shows relay bit 8 - k: relay 8 leftmost, relay 0 in the ninth slot.
int32_t RelayInSlot(int32_t Slot);
// Timer bit j sits in slot 8 - j, under relay bit j; slot 0 shows none (-1).
int32_t TimerInSlot(int32_t Slot);
// Top-left corner of the picture in Slot, vertically centred in Cell (the
// halving truncates towards zero).
QPoint SlotPosition(const QRect& Cell, int32_t Slot, QSize Picture);

// Width of the flow bar's fill: (InnerWidth / 100) x Flow, rounded to the
// nearest integer with halves to even; 0 when that is no integer. Not limited
// to the bar: a flow above 100 reaches past its end.
int32_t FlowFillWidth(int32_t InnerWidth, int32_t Flow);

// "42 dl".
QString FlowText(int32_t Flow);

struct TFlowBarLayout {
    QRect TextRect;   // the cell less 1 pixel on every side
    bool Bar = false;  // only with themed drawing
    QRect FrameRect;  // = TextRect
    QRect FillRect;   // from the inner left edge (2 more pixels in), full inner height
};
TFlowBarLayout FlowBarLayout(const QRect& Cell, int32_t Flow, bool Themed);

// A copy of Font whose line height, in pixels, is as close to Height as it
// gets without exceeding it.
QFont FontOfHeight(const QFont& Font, int32_t Height);

enum TButtonFace : uint8_t { bfNormal, bfHot, bfPressed, bfDisabled };

// In this order: disabled with the grid, pressed while the pointer is over the
// very cell and the left button is down, hot while it is over it, else normal.
TButtonFace ChooseButtonFace(bool GridEnabled, bool PointerOverCell, bool LeftButtonDown);

// Where the button's ".." goes: the cell moved up by 4 pixels.
QRect ButtonTextRect(const QRect& Cell);
inline constexpr int32_t ButtonTextPointSize = 12;

// Font with no bold, italic, underline or strike-out: cell texts are drawn so.
QFont RegularFont(QFont Font);

}  // namespace zelvo
