#pragma once
// The grid's cells and the register map: which decoded items a cell shows,
// which register a register cell holds, the cells linked to a cell (a decoded
// cell's registers, a register's decoded cells) and the cells' tooltips.

#include "device/register_fields.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zelvo {

class TZelvoModbus;
struct TZelvoReading;

using TGridCell = std::pair<int32_t, int32_t>;  // row, column

// The decoded items the cell shows; empty for other cells.
std::vector<TDecodedField> CellFields(int32_t Row, int32_t Column);
// The register whose number or value the cell shows.
std::optional<int32_t> CellRegister(int32_t Row, int32_t Column);
// The cells to highlight while the cell is selected: for a decoded cell the
// number and value cells of its registers, for a register cell the decoded
// cells it feeds. Empty for any other cell.
std::vector<TGridCell> LinkedCells(int32_t Row, int32_t Column);
// "Registers 11–12: CCCD 41A7 → 20.90" per item shown, from Reading, or for
// a register cell what it feeds; empty for other cells or without a device
// component.
QString LinkTooltip(const TZelvoModbus* Device, const TZelvoReading& Reading, int32_t Row, int32_t Column);

}  // namespace zelvo
