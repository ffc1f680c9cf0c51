// The grid model tells its view which cells changed: a reading reports the
// cells whose showing differs (a register's cells and the cells decoded from
// it), nothing when nothing differs, never a reset of the whole grid.

#include "device/register_map.h"
#include "ui/modbus_view_fields.h"
#include "ui/modbus_view_model.h"
#include "ui/modbus_view_shown.h"
#include "reported_cells.h"
#include "ui_fixtures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <set>

namespace zelvo::uitest {
namespace {

// The grid showing a current-generation image, its first showing compared.
class GridChangesTest : public ::testing::Test {
protected:
    GridChangesTest()
    {
        for (size_t Register = 0; Register < SensorRegisterCount; ++Register)
            Grid.Device->oSensorData[Register] = uint16_t(0x0100 + Register);
        Grid.Device->oSensorData[reg::Generation] = GenerationMarkerV6;
        Grid.Device->DecodeSensorData();
        Model().Refresh();
    }

    TModbusViewModel& Model() { return *static_cast<TModbusViewModel*>(Grid.View.model()); }

    TCells Reported(const std::function<void()>& Change) { return ReportedCells(Model(), Change); }

    TShownGrid Grid;
};

TEST_F(GridChangesTest, ARegisterChangeReportsItsCellAndTheCellsDecodedFromIt)
{
    const struct {
        int32_t Register;
        uint16_t Value;
    } Cases[] = {
        {reg::ReadCounter, 0x4242},
        {reg::Relays, 0x0005},         // drawn pictures, no text
        {reg::FlowAndStatus, 0x0150},  // flow and status from one register
        {reg::Values + 1, 0x1234},     // the second half of sensor 0's float
    };
    for (const auto& Case : Cases) {
        const auto Cells = Reported([&] {
            Grid.Device->oSensorData[size_t(Case.Register)] = Case.Value;
            Grid.Device->DecodeSensorData();
            Grid.View.RefreshCells();
        });
        // Registers 0..31 are listed in column 5, one a row; the number
        // beside the value stays as it is.
        const TGridCell Value{Case.Register, FirstRegisterColumn + 1};
        TCells Expected{Value};
        for (const TGridCell& Cell : LinkedCells(Value.first, Value.second))
            Expected.insert(Cell);
        EXPECT_GT(Expected.size(), 1u);
        EXPECT_EQ(Cells, Expected) << "register " << Case.Register;
    }
    EXPECT_EQ(Grid.Text(row::ReadCounter, 1), "16962");
}

TEST_F(GridChangesTest, TheSameReadingAgainReportsNothing)
{
    EXPECT_TRUE(Reported([&] {
                    Grid.Device->DecodeSensorData();
                    Grid.View.RefreshCells();
                    Grid.View.RefreshCells();
                }).empty());
}

TEST_F(GridChangesTest, StaleDataReportsTheDataCellsAndTheLinkStateOnly)
{
    const auto Cells = Reported([&] {
        Grid.View.SetDataCurrent(false);
        Grid.View.SetLinkState("No link", "No link, last good read 12 s ago", Qt::red);
    });
    TCells Expected{{LinkStateRow, LinkStateColumn}};
    for (int Row = 0; Row < ViewRowCount; ++Row)
        for (int Column = 0; Column < ViewColumnCount; ++Column)
            if (IsDeviceDataCell(Row, Column))
                Expected.insert({Row, Column});
    EXPECT_EQ(Cells, Expected);
}

// Runs of a row, joined with the run right above them when they span the
// same columns.
TEST(GridShown, ChangedCellsAreRunsJoinedDownwards)
{
    const auto Changed = [](const TCells& Cells) {
        TGridShown Before(size_t(ViewRowCount * ViewColumnCount));
        TGridShown After = Before;
        for (const auto& [Row, Column] : Cells)
            After[size_t(Row * ViewColumnCount + Column)].Text = "x";
        return ChangedCells(Before, After);
    };
    const struct {
        TCells Cells;
        std::vector<TCellRange> Ranges;
    } Cases[] = {
        {{}, {}},
        {{{3, 5}}, {{3, 5, 3, 5}}},
        {{{3, 4}, {3, 5}, {3, 7}}, {{3, 4, 3, 5}, {3, 7, 3, 7}}},
        {{{3, 4}, {3, 5}, {4, 4}, {4, 5}, {5, 4}, {5, 5}}, {{3, 4, 5, 5}}},
        {{{3, 4}, {4, 4}, {4, 5}, {6, 4}}, {{3, 4, 3, 4}, {4, 4, 4, 5}, {6, 4, 6, 4}}},
        {{{0, 1}, {1, 1}, {1, 5}, {2, 5}}, {{0, 1, 1, 1}, {1, 5, 2, 5}}},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(Changed(Case.Cells), Case.Ranges) << Case.Cells.size() << " cells";
    // Nothing shown before: everything.
    EXPECT_EQ(ChangedCells({}, TGridShown(size_t(ViewRowCount * ViewColumnCount))),
              (std::vector<TCellRange>{{0, 0, ViewRowCount - 1, ViewColumnCount - 1}}));
}

}  // namespace
}  // namespace zelvo::uitest
