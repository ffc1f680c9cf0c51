#pragma once
// What the grid's cells show, as plain values, so that two moments can be
// compared: the model then tells its views about the cells whose showing
// changed instead of repainting the grid. The comparison knows nothing of
// where the data came from; it sees only the cells.

#include "ui/modbus_view_cells.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <vector>

namespace zelvo {

class TZelvoModbus;
struct TZelvoReading;

struct TCellShown {
    QString Text;
    int32_t Image = -1;  // image index; ImageNone for none
    QString ToolTip;
    QColor Foreground;   // invalid: the view's own
    // The device state the grid draws over the cell itself (relay and timer
    // pictures, the flow bar); 0 for other cells.
    int64_t Drawing = 0;

    bool operator==(const TCellShown&) const = default;
};

// Row by row, ViewRowCount x ViewColumnCount cells.
using TGridShown = std::vector<TCellShown>;

// A block of cells, first to last row and column inclusive.
struct TCellRange {
    int32_t Top = 0;
    int32_t Left = 0;
    int32_t Bottom = 0;
    int32_t Right = 0;

    bool operator==(const TCellRange&) const = default;
};

// The cells that differ between two showings: each row's runs of adjacent
// changed cells, a run joined with the one right above it when both span the
// same columns. Everything when the sizes differ (nothing shown before).
std::vector<TCellRange> ChangedCells(const TGridShown& Before, const TGridShown& After);

// What the grid draws over the cell from the reading: relay bits, timer bits
// or the flow; 0 without a device component and for other cells.
int64_t CellDrawing(const TZelvoModbus* Device, const TZelvoReading& Reading, int32_t Row, int32_t Column);

}  // namespace zelvo
