// Decoded cells and register cells linked through the register map: every
// decoded cell against the registers the map names, highlighting both ways
// in a shown grid, and the tooltips.

#include "ui/modbus_view_fields.h"

#include "device/register_map.h"
#include "sim/simulated_register_image.h"
#include "ui/modbus_view_cells.h"
#include "ui_fixtures.h"

#include <gtest/gtest.h>

#include <set>

namespace zelvo {
namespace {

using uitest::TShownGrid;

// The register cells (number and value) of the given registers.
std::vector<TGridCell> RegisterCellsOf(const std::set<int32_t>& Registers)
{
    std::vector<TGridCell> Cells;
    for (int32_t Row = 0; Row < ViewRowCount; ++Row)
        for (int32_t Column = FirstRegisterColumn; Column < ViewColumnCount; ++Column)
            if (Registers.count(*CellRegister(Row, Column)))
                Cells.push_back({Row, Column});
    std::sort(Cells.begin(), Cells.end());
    return Cells;
}

TEST(GridFields, EveryDecodedCellLinksToTheRegistersOfItsItemsAndBack)
{
    std::set<TDecodedFieldKind> Shown;
    for (int32_t Row = 0; Row < ViewRowCount; ++Row)
        for (int32_t Column = 0; Column < FirstRegisterColumn; ++Column) {
            std::set<int32_t> Registers;
            for (const TDecodedField& Field : CellFields(Row, Column)) {
                Shown.insert(Field.Kind);
                for (const int32_t Register : FieldRegisters(Field))
                    Registers.insert(Register);
            }
            EXPECT_EQ(LinkedCells(Row, Column), RegisterCellsOf(Registers)) << Row << "/" << Column;
            // Each of those registers links back to this cell.
            for (const int32_t Register : Registers) {
                const auto Back = LinkedCells(Register % ViewRowCount,
                                              FirstRegisterColumn + 2 * (Register / ViewRowCount) + 1);
                EXPECT_NE(std::find(Back.begin(), Back.end(), TGridCell{Row, Column}), Back.end())
                    << "register " << Register << " does not lead back to " << Row << "/" << Column;
            }
        }
    // Every decoded item has a cell.
    EXPECT_EQ(Shown.size(), size_t(dfMilliVolts) + 1);
    EXPECT_TRUE(LinkedCells(row::Protocol, 1).empty());
    EXPECT_TRUE(LinkedCells(row::Timers, 1).empty());
    EXPECT_TRUE(LinkedCells(31, 9).empty());  // register 95 feeds nothing
}

TEST(GridFields, SelectingACellHighlightsItsLinksAndTooltipsExplainThem)
{
    TShownGrid Grid;
    TSimulatedRegisterImage Image;
    Image.Update(45000.5, 10.0);
    for (int32_t n = 0; n < SensorRegisterCount; ++n)
        Grid.Device->oSensorData[n] = Image.Register(n);
    Grid.Device->DecodeSensorData();

    // Sensor 1's value cell: its value, unit and gas registers.
    const int32_t Row = row::FirstSensor + 1;
    Grid.View.setCurrentIndex(Grid.View.model()->index(Row, 2));
    const int32_t Value = SensorFloatRegister(reg::Values, 1);
    EXPECT_TRUE(Grid.View.IsLinked(Value, 4));
    EXPECT_TRUE(Grid.View.IsLinked(Value + 1, 5));
    EXPECT_TRUE(Grid.View.IsLinked(SensorByteRegister(reg::UnitCodes, 1) - 64, 9));
    EXPECT_TRUE(Grid.View.IsLinked(SensorByteRegister(reg::GasCodes, 1) - 64, 8));
    EXPECT_FALSE(Grid.View.IsLinked(Value + 2, 5));
    const QString Tip = Grid.View.model()->index(Row, 2).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(Tip.startsWith(QStringLiteral("Registers 11\u201312: "))) << Tip.toStdString();
    EXPECT_TRUE(Tip.contains(QString::fromStdString(" \u2192 " + Grid.Device->GetValueStr(1))));
    EXPECT_EQ(Tip.count(QLatin1Char('\n')), 2);  // value, unit, gas

    if (const QString Shot = qEnvironmentVariable("ZELVO_FIELDS_SCREENSHOT"); !Shot.isEmpty())
        Grid.View.grab().save(Shot);

    // A register cell: the decoded cells it feeds.
    Grid.View.setCurrentIndex(Grid.View.model()->index(reg::FlowAndStatus, 5));
    EXPECT_TRUE(Grid.View.IsLinked(row::Flow, 1));
    EXPECT_TRUE(Grid.View.IsLinked(row::Status, 1));
    EXPECT_FALSE(Grid.View.IsLinked(Row, 2));
    EXPECT_EQ(Grid.View.model()->index(reg::FlowAndStatus, 5).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Register 2 feeds: device status (high byte), flow (low byte)"));
    // Cells without links have no tooltip.
    EXPECT_FALSE(Grid.View.model()->index(row::Protocol, 0).data(Qt::ToolTipRole).isValid());
}

}  // namespace
}  // namespace zelvo
