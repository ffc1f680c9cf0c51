/*
 * Compares two whole-grid snapshots and reduces the differences to rectangular blocks, one signal
 * per block. CellDrawing gives the graphic state of the relay, timer and flow cells as one number,
 * so these cells can be compared like text.
 */
#include "ui/modbus_view_shown.h"

#include "device/zelvo_reading.h"

#include <algorithm>

namespace zelvo {

std::vector<TCellRange> ChangedCells(const TGridShown& Before, const TGridShown& After)
{
    const auto Cells = static_cast<size_t>(ViewRowCount * ViewColumnCount);
    // A malformed new snapshot reports nothing.
    if (After.size() != Cells)
        return {};
    // Any other size before, including the empty one used before the first refresh, reports the
    // whole grid.
    if (Before.size() != Cells)
        return {{0, 0, ViewRowCount - 1, ViewColumnCount - 1}};
    std::vector<TCellRange> Ranges;
    for (int32_t Row = 0; Row < ViewRowCount; ++Row) {
        const auto Differs = [&](int32_t Column) {
            const size_t Index = static_cast<size_t>(Row * ViewColumnCount + Column);
            return !(Before[Index] == After[Index]);
        };
        for (int32_t Column = 0; Column < ViewColumnCount; ++Column) {
            if (!Differs(Column))
                continue;
            int32_t Last = Column;
            // Extends the run over the following changed cells of the same row.
            while (Last + 1 < ViewColumnCount && Differs(Last + 1))
                ++Last;
            // A run below one of the same columns that reached the row above
            // extends it.
            const auto Above = std::find_if(Ranges.begin(), Ranges.end(), [&](const TCellRange& Range) {
                // Only a block ending on the row above with exactly these columns is extended. If
                // rows 0 and 1 both change columns 2 and 3, that gives one block (0, 2)–(1, 3); if
                // row 1 changes only column 2, that is a new block.
                return Range.Bottom == Row - 1 && Range.Left == Column && Range.Right == Last;
            });
            if (Above != Ranges.end())
                Above->Bottom = Row;
            else
                Ranges.push_back({Row, Column, Row, Last});
            // Moves past the run; the cell right after it is unchanged.
            Column = Last;
        }
    }
    return Ranges;
}

int64_t CellDrawing(const TZelvoModbus* Device, const TZelvoReading& Reading, int32_t Row, int32_t Column)
{
    if (!Device || Column != 1)
        return 0;
    int64_t Bits = 0;
    switch (Row) {
    case row::Relays:
        // Nine relay bits, 0 to 8, one per picture slot.
        for (int32_t Bit = 0; Bit <= 8; ++Bit)
            Bits |= int64_t(Reading.RelayBit(Bit)) << Bit;
        return Bits;
    case row::Timers:
        // Eight timer bits, 0 to 7; slot 0 has no timer.
        for (int32_t Bit = 0; Bit <= 7; ++Bit)
            Bits |= int64_t(Reading.TimerBit(Bit)) << Bit;
        return Bits;
    case row::Flow:
        // The flow is returned as it is, so any change in its value changes the cell.
        return Reading.Flow;
    default:
        return 0;
    }
}

}  // namespace zelvo
