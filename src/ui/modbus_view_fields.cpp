/*
 * Maps the grid's cells to the decoded items and registers they show, and walks the map both ways.
 * CellFields and CellRegister give what a cell holds, RegisterCells and FieldCells are their
 * inverses, and LinkedCells chains them through FieldsOfRegister or FieldRegisters to find the
 * cells tied to a selected one.
 */
#include "ui/modbus_view_fields.h"

#include "ui/modbus_view_cells.h"

#include <algorithm>

namespace zelvo {

std::vector<TDecodedField> CellFields(int32_t Row, int32_t Column)
{
    // Sensor rows use columns 0 to 3, and each item carries the sensor's index from the first
    // sensor row.
    if (Row >= row::FirstSensor && Row < row::FirstSensor + SensorCount) {
        const int32_t Sensor = Row - row::FirstSensor;
        switch (Column) {
        case 0: return {{dfSensorStatus, Sensor}};
        case 1: return {{dfTemperature, Sensor}};
        case 2: return {{dfValue, Sensor}, {dfUnit, Sensor}, {dfGas, Sensor}};
        case 3: return {{dfMilliVolts, Sensor}};
        default: return {};
        }
    }
    // Outside the sensor rows only column 1 holds a decoded item, and these device-wide items
    // carry -1 in place of a sensor index.
    if (Column != 1)
        return {};
    switch (Row) {
    case row::Generation: return {{dfGeneration, -1}};
    case row::Relays: return {{dfRelays, -1}};
    case row::Timers: return {{dfTimers, -1}};
    case row::Status: return {{dfDeviceStatus, -1}};
    case row::Flow: return {{dfFlow, -1}};
    case row::LastDataRead: return {{dfDataSetTime, -1}};
    case row::ReadCounter: return {{dfReadCounter, -1}};
    default: return {};
    }
}

std::optional<int32_t> CellRegister(int32_t Row, int32_t Column)
{
    if (Column < FirstRegisterColumn || Column >= ViewColumnCount || Row < 0 || Row >= ViewRowCount)
        return std::nullopt;
    // Register columns come in number/value pairs, so both columns of a pair give the same
    // register; with FirstRegisterColumn F, a cell in column F+3 of row 5 holds register 5 + 1 x
    // ViewRowCount.
    return Row + (Column - FirstRegisterColumn) / 2 * ViewRowCount;
}

namespace {

// Where a register's number and value are shown; nothing for registers the
// grid does not list.
std::vector<TGridCell> RegisterCells(int32_t Register)
{
    // The inverse of CellRegister: the block picks the column pair and the remainder picks the
    // row.
    const int32_t Block = Register / ViewRowCount;
    const int32_t Column = FirstRegisterColumn + 2 * Block;
    // A register past the last whole column pair returns nothing.
    if (Register < 0 || Column + 1 >= ViewColumnCount)
        return {};
    return {{Register % ViewRowCount, Column}, {Register % ViewRowCount, Column + 1}};
}

// Every grid cell that shows Field.
std::vector<TGridCell> FieldCells(const TDecodedField& Field)
{
    std::vector<TGridCell> Cells;
    // Scans every non-register cell, because the mapping only runs from cell to items.
    for (int32_t Row = 0; Row < ViewRowCount; ++Row)
        for (int32_t Column = 0; Column < FirstRegisterColumn; ++Column) {
            const auto Fields = CellFields(Row, Column);
            if (std::find(Fields.begin(), Fields.end(), Field) != Fields.end())
                Cells.push_back({Row, Column});
        }
    return Cells;
}

}  // namespace

std::vector<TGridCell> LinkedCells(int32_t Row, int32_t Column)
{
    std::vector<TGridCell> Cells;
    if (const auto Register = CellRegister(Row, Column)) {
        for (const TDecodedField& Field : FieldsOfRegister(*Register))
            for (const TGridCell& Cell : FieldCells(Field))
                Cells.push_back(Cell);
    } else {
        for (const TDecodedField& Field : CellFields(Row, Column))
            for (const int32_t Register : FieldRegisters(Field))
                for (const TGridCell& Cell : RegisterCells(Register))
                    Cells.push_back(Cell);
    }
    // Several items can share a register, and one register can feed several cells, so duplicates
    // are dropped after sorting by row and then column.
    std::sort(Cells.begin(), Cells.end());
    Cells.erase(std::unique(Cells.begin(), Cells.end()), Cells.end());
    return Cells;
}

QString LinkTooltip(const TZelvoModbus* Device, const TZelvoReading& Reading, int32_t Row, int32_t Column)
{
    // Checked before anything else, so that without a device even register cells have no tooltip.
    if (!Device)
        return {};
    if (const auto Register = CellRegister(Row, Column))
        return QString::fromStdString(RegisterTooltip(*Register));
    QStringList Lines;
    for (const TDecodedField& Field : CellFields(Row, Column))
        Lines << QString::fromStdString(FieldTooltip(Reading, Field));
    // One line per item; a cell with no items gives an empty string.
    return Lines.join(QLatin1Char('\n'));
}

}  // namespace zelvo
