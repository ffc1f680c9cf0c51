#pragma once
// The colours the main window gives its grid.

#include <QColor>

namespace zelvo {

class TModbusView;

inline const QColor GridSelectionColor{0x26, 0x5A, 0x72};   // selection, drop mark, drop target
inline const QColor GridBorderColor{0x33, 0x33, 0x33};      // borders, grid lines, unfocused selection
inline const QColor GridHotColor{0xEA, 0xEA, 0xEA};         // hot and unfocused text
inline const QColor GridTreeLineColor{0x82, 0x87, 0x90};    // tree lines (the grid draws none)

void ApplyGridColors(TModbusView& View);

}  // namespace zelvo
