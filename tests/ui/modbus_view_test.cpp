/*
 * Runs TModbusView and its model as a shown widget, covering column layout and options, restoring
 * after a style change, and reading cell data from the device on each request. It also covers
 * painting, the ".." buttons by mouse and keyboard, error reporting, the dark theme's frame and
 * the greying of stale data. Most tests build a TShownGrid, which holds the view with a device, a
 * probe call counter and collected status texts. Button tests pass a TDemoLine path so that start,
 * probing and register reads run against a simulated device. TRecordedExceptions collects the
 * messages given to the error handler.
 */
#include "device/image_indices.h"
#include "ui/grid_colors.h"
#include "ui/modbus_view_cells.h"
#include "ui/viewer_theme.h"
#include "ui_fixtures.h"

#include <QCursor>
#include <QHeaderView>
#include <QImage>
#include <QStyleFactory>

#include <gtest/gtest.h>

namespace zelvo::uitest {
namespace {

// The grid has ten columns of 32 rows and selects whole rows. Headers can be dragged, the widths
// are the starting widths, and sorting and grid lines are off.
TEST(GridView, ColumnsRowsAndOptions)
{
    TModbusView View;
    ASSERT_EQ(View.model()->rowCount(), 32);
    ASSERT_EQ(View.model()->columnCount(), 10);
    const char* Headers[] = {"Beschreibung", "Beschreibung", "  ", "", "Register", "Wert",
                             "Register", "Wert", "Register", "Wert"};
    const int Widths[] = {180, 180, 150, 150, 180, 120, 180, 120, 180, 120};
    QHeaderView* Header = View.horizontalHeader();
    for (int Column = 0; Column < 10; ++Column) {
        EXPECT_EQ(View.model()->headerData(Column, Qt::Horizontal).toString(), Headers[Column]);
        EXPECT_EQ(View.columnWidth(Column), Widths[Column]);
    }
    EXPECT_TRUE(Header->sectionsMovable());
    EXPECT_EQ(Header->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_FALSE(View.isSortingEnabled());
    EXPECT_FALSE(View.showGrid());
    EXPECT_EQ(View.selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(View.selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST(GridView, StyleChangeRestoresColumnOrderAndWidths)
{
    TModbusView View;
    QHeaderView* Header = View.horizontalHeader();
    // Moves a column and narrows another so the style change below has something to undo.
    Header->moveSection(0, 5);
    Header->resizeSection(4, 40);
    ASSERT_NE(Header->logicalIndex(0), 0);
    const std::unique_ptr<QStyle> Style(QStyleFactory::create(QStringLiteral("Fusion")));
    // Setting a new style puts every column back at its logical position and column 4 back to 180
    // pixels.
    View.setStyle(Style.get());
    for (int Column = 0; Column < 10; ++Column)
        EXPECT_EQ(Header->logicalIndex(Column), Column);
    EXPECT_EQ(View.columnWidth(4), 180);
    // The view does not own the style, so it is reset before Style's unique_ptr deletes it.
    View.setStyle(nullptr);
}

TEST(GridView, ModelAsksTheDeviceAtPaintTimeAndKeepsNothing)
{
    TShownGrid Grid;
    // The fixture's address 3 shows first. A changed device field then shows at once, so the model
    // reads the device on each request instead of keeping a copy.
    EXPECT_EQ(Grid.Text(2, 1), "3");
    Grid.Device->iModbusAdress = 17;
    EXPECT_EQ(Grid.Text(2, 1), "17");
    // Row 0's lamp icon comes from the image list; after SetImages(nullptr), no decoration
    // remains.
    EXPECT_FALSE(Grid.View.model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_TRUE(Grid.View.model()->index(1, 0).data(Qt::DecorationRole).isNull());
    Grid.View.SetImages(nullptr);
    EXPECT_TRUE(Grid.View.model()->index(0, 0).data(Qt::DecorationRole).isNull());
}

TEST(GridView, ForgetsTheDeviceComponentWhenItIsDestroyed)
{
    TShownGrid Grid;
    ASSERT_EQ(Grid.Text(0, 0), "Modbus-Typ");
    // Destroying the device component clears the view's pointer to it, so later text is empty and
    // painting still runs.
    Grid.Device.reset();
    EXPECT_EQ(Grid.View.ZelvoModbus(), nullptr);
    EXPECT_EQ(Grid.Text(0, 0), "");
    Grid.View.grab();  // paints without a device component
}

// The relay pictures land in their slots: relay 8 leftmost, relay 0 ninth.
TEST(GridView, PaintsRelayPicturesInTheirSlots)
{
    TShownGrid Grid;
    TZelvoReading Reading;
    Reading.Relays = 0x0101;  // relays 8 and 0
    Reading.Flow = 150;
    Grid.View.TakeRead(ImageRead(Reading));
    // The viewport is grabbed after TakeRead so that the painted relay pictures are in the image.
    const QImage Shot = Grid.View.viewport()->grab().toImage();
    const QRect Cell = Grid.View.CellRect(row::Relays, 1);
    const auto CentreOf = [&](int32_t Slot) {
        // SlotPosition gives each slot's top-left corner; adding (8, 3) samples the middle of the
        // 16-pixel picture near its top.
        const QPoint At = SlotPosition(Cell, Slot, QSize(16, 16));
        return Shot.pixelColor(At + QPoint(8, 3));  // above the tick
    };
    // Only slots 0 and 8, holding relays 8 and 0, must look green; slots 1 to 7 must not.
    const auto IsGreen = [](QColor C) { return C.green() > 120 && C.red() < 100; };
    EXPECT_TRUE(IsGreen(CentreOf(0))) << CentreOf(0).name().toStdString();
    EXPECT_TRUE(IsGreen(CentreOf(8))) << CentreOf(8).name().toStdString();
    for (int32_t Slot = 1; Slot < 8; ++Slot)
        EXPECT_FALSE(IsGreen(CentreOf(Slot))) << "slot " << Slot;
}

// The face follows the pointer, hit-tested as for clicks.
TEST(GridView, ButtonFaceFollowsThePointer)
{
    TShownGrid Grid;
    // The cursor is moved in global coordinates onto the button cell's centre. The face is hot
    // only on that row and only while the pointer is in the button column.
    QCursor::setPos(Grid.View.viewport()->mapToGlobal(Grid.CellCentre(row::Protocol, ButtonColumn)));
    EXPECT_EQ(Grid.View.ButtonFace(row::Protocol), bfHot);
    EXPECT_EQ(Grid.View.ButtonFace(row::Address), bfNormal);
    QCursor::setPos(Grid.View.viewport()->mapToGlobal(Grid.CellCentre(row::Protocol, 3)));
    EXPECT_EQ(Grid.View.ButtonFace(row::Protocol), bfNormal);
    // Disabling the view overrides the pointer position.
    Grid.View.setEnabled(false);
    EXPECT_EQ(Grid.View.ButtonFace(row::Protocol), bfDisabled);
}

TEST(GridView, ButtonsStartRefreshAndReadAgainstTheSimulatedDevice)
{
    TDemoLine Line;
    // The demo line's path is the only port, so it is the one selected.
    TShownGrid Grid({Line.Path()});
    ASSERT_EQ(Grid.Device->SelectedComPort(), Line.Path());
    TRecordedExceptions Errors;

    // The Protocol row's button opens the connection and turns the lamp to ImageOkButton.
    Grid.Click(row::Protocol, ButtonColumn);
    EXPECT_TRUE(Grid.Device->oZelvoModbusConnection->Active());
    EXPECT_EQ(CellImage(Grid.Device.get(), Grid.View.Reading(), 0, 0), ImageOkButton);

    // The Address and Port buttons each probe exactly once and leave the selected port unchanged.
    const int ProbesBefore = Grid.Probe.Calls;
    Grid.Click(row::Address, ButtonColumn);
    EXPECT_EQ(Grid.Probe.Calls, ProbesBefore + 1);
    Grid.Click(row::Port, ButtonColumn);
    EXPECT_EQ(Grid.Probe.Calls, ProbesBefore + 2);
    EXPECT_EQ(Grid.Device->SelectedComPort(), Line.Path());

    Grid.Click(row::RegisterHeading, ButtonColumn);
    // The read finishes later, so the test waits until the device reports the V6 type before
    // checking register 90 and the other cells.
    ASSERT_TRUE(WaitFor([&] { return Grid.Device->oModbusType == mdtV6; }));
    EXPECT_EQ(Grid.Text(row::Generation, 1), "Zelvo-Protokoll 1");
    EXPECT_EQ(Grid.Text(26, 9), "0060");
    EXPECT_EQ(Grid.Text(8, 5), RegisterValueText(Grid.Device->oSensorData[8]));
    EXPECT_NE(Grid.Text(row::FirstSensor, 1), "0.00 °C");
    EXPECT_TRUE(Errors.Messages.empty());
}

TEST(GridView, ClicksOutsideTheButtonsDoNothing)
{
    TDemoLine Line;
    TShownGrid Grid({Line.Path()});
    TRecordedExceptions Errors;
    const int Probes = Grid.Probe.Calls;
    // These are not button cells, including column 2 on rows without a button, so none of them may
    // run anything.
    for (auto [Row, Column] : {std::pair{0, 3}, {0, 0}, {3, 2}, {5, 2}, {31, 2}, {9, 1}, {0, 4}})
        Grid.Click(Row, Column);
    // Below the last row of column 2.
    const QRect Last = Grid.View.CellRect(31, ButtonColumn);
    // The point 5 pixels below the last row must still lie inside the viewport, or the click would
    // miss the view entirely.
    ASSERT_LT(Last.bottom() + 5, Grid.View.viewport()->height());
    QTest::mouseClick(Grid.View.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(Last.center().x(), Last.bottom() + 5));
    // Lets queued events run before checking that nothing opened, probed or reported status.
    QTest::qWait(50);
    EXPECT_FALSE(Grid.Device->oZelvoModbusConnection->Active());
    EXPECT_EQ(Grid.Probe.Calls, Probes);
    EXPECT_TRUE(Grid.StatusTexts.empty());
    EXPECT_TRUE(Errors.Messages.empty());
}

TEST(GridView, WithoutDeviceComponentButtonsDoNothing)
{
    TShownGrid Grid;
    // Detaches the device; clicks on the buttons must then raise no error, and painting must still
    // work.
    Grid.View.SetZelvoModbus(nullptr);
    TRecordedExceptions Errors;
    Grid.Click(row::Protocol, ButtonColumn);
    Grid.Click(row::RegisterHeading, ButtonColumn);
    EXPECT_TRUE(Errors.Messages.empty());
    Grid.View.grab();
}

TEST(GridView, FailingStartReachesTheErrorHandlerAndTheGridStaysUsable)
{
    TShownGrid Grid;  // no port found
    TRecordedExceptions Errors;
    // With no port the start fails, and exactly one message reaches the error handler, its two
    // lines joined by a newline.
    Grid.Click(row::Protocol, ButtonColumn);
    ASSERT_EQ(Errors.Messages.size(), 1u);
    EXPECT_EQ(Errors.Messages[0], "Could not open serial port\nNo serial port is selected");
    // The read button then fails on its own with a second message.
    Grid.Click(row::RegisterHeading, ButtonColumn);
    ASSERT_EQ(Errors.Messages.size(), 2u);
    EXPECT_EQ(Errors.Messages[1], "There is no active connection");
    // After both failures, a click on the address value still opens an editor.
    Grid.Click(row::Address, 1);
    EXPECT_NE(Grid.View.EditLink(), nullptr);
}

// The ".." buttons from the keyboard: Space, Return and Enter on a button
// cell run it; on other cells, or with a modifier, nothing runs.
TEST(GridView, KeyboardRunsTheButtonOfTheCurrentCell)
{
    TDemoLine Line;
    TShownGrid Grid({Line.Path()});
    TRecordedExceptions Errors;
    // Makes the cell current and sends one key press to the view, optionally with modifiers.
    const auto Press = [&](int32_t Row, int32_t Column, Qt::Key Key, Qt::KeyboardModifiers Modifiers = {}) {
        Grid.View.setCurrentIndex(Grid.View.model()->index(Row, Column));
        QTest::keyClick(&Grid.View, Key, Modifiers);
    };

    Press(3, ButtonColumn, Qt::Key_Space);      // no button on that row
    Press(row::Protocol, 1, Qt::Key_Space);     // the value beside the button
    // Space with Control held runs nothing, even on the button cell.
    Press(row::Protocol, ButtonColumn, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(Grid.Device->oZelvoModbusConnection->Active());
    // None of the three presses opened the connection or an editor.
    EXPECT_EQ(Grid.View.EditLink(), nullptr);

    Press(row::Protocol, ButtonColumn, Qt::Key_Space);
    EXPECT_TRUE(Grid.Device->oZelvoModbusConnection->Active());
    const int Probes = Grid.Probe.Calls;
    // Return and Enter run the Port and Address buttons, each probing once.
    Press(row::Port, ButtonColumn, Qt::Key_Return);
    Press(row::Address, ButtonColumn, Qt::Key_Enter);
    EXPECT_EQ(Grid.Probe.Calls, Probes + 2);
    Press(row::RegisterHeading, ButtonColumn, Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] { return Grid.Device->oModbusType == mdtV6; }));
    EXPECT_TRUE(Errors.Messages.empty());
}

// In the dark theme, on a selected row, the cell the keyboard is on stands
// out by a frame in the text colour.
TEST(GridView, TheCurrentCellIsFramedInTheDarkTheme)
{
    // The theme is applied to the whole application, so it is set back to thSystem at the end. The
    // grid lives in an inner scope so it is gone before that.
    TViewerTheme Theme(*qApp);
    Theme.Apply(thCarbon);
    {
        TShownGrid Grid;
        ApplyGridColors(Grid.View);
        Grid.View.setCurrentIndex(Grid.View.model()->index(row::Address, 1));
        QTest::qWait(50);
        const QImage Image = Grid.View.viewport()->grab().toImage();
        const auto LightnessAt = [&](int32_t Column) {
            const QRect Cell = Grid.View.CellRect(row::Address, Column);
            // Samples the left edge of a cell at mid height, where a frame would be drawn.
            return QColor(Image.pixel(Cell.left(), Cell.center().y())).lightness();
        };
        // Column 1 is the current cell and shows the light frame; column 3 is on the same selected
        // row without one.
        EXPECT_GT(LightnessAt(1), 160);  // the frame
        EXPECT_LT(LightnessAt(3), 128);  // the rest of the selected row
    }
    Theme.Apply(thSystem);
}

// Without a link the values stay visible but greyed out; the link settings,
// headings and register numbers keep their colour.
TEST(GridView, DataNotCurrentIsGreyedAndTheStateStandsBesideTheLamp)
{
    TShownGrid Grid;
    QAbstractItemModel& Model = *Grid.View.model();
    const auto Foreground = [&](int Row, int Column) { return Model.index(Row, Column).data(Qt::ForegroundRole); };
    const QColor Grey = Grid.View.palette().color(QPalette::Disabled, QPalette::Text);
    // These cells are fed by device data, including sensor rows and register values.
    const std::pair<int, int> DataCells[] = {{row::Generation, 1}, {row::Register, 1}, {row::LastDataRead, 1},
                                             {row::ReadCounter, 1}, {row::FirstSensor, 0}, {row::FirstSensor + 7, 3},
                                             {0, 5}, {31, 9}};
    // Link settings, headings, register numbers and relays keep their normal colour.
    const std::pair<int, int> OtherCells[] = {{row::Protocol, 1}, {row::Port, 1}, {row::Address, 1},
                                              {row::Register, 0}, {row::SensorHeading, 1}, {0, 4}, {row::Relays, 0}};
    for (auto [Row, Column] : DataCells)
        EXPECT_FALSE(Foreground(Row, Column).isValid()) << Row << "/" << Column;

    // Marking the data as not current greys every data cell with the palette's disabled text
    // colour. The link state cell gets the given text, tooltip and colour.
    Grid.View.SetDataCurrent(false);
    Grid.View.SetLinkState("No link", "No link, last good read 12 s ago", Qt::red);
    for (auto [Row, Column] : DataCells) {
        EXPECT_TRUE(IsDeviceDataCell(Row, Column)) << Row << "/" << Column;
        EXPECT_EQ(Foreground(Row, Column).value<QBrush>().color(), Grey) << Row << "/" << Column;
    }
    for (auto [Row, Column] : OtherCells) {
        EXPECT_FALSE(IsDeviceDataCell(Row, Column)) << Row << "/" << Column;
        EXPECT_FALSE(Foreground(Row, Column).isValid()) << Row << "/" << Column;
    }
    EXPECT_EQ(Grid.Text(LinkStateRow, LinkStateColumn), "No link");
    EXPECT_EQ(Model.index(LinkStateRow, LinkStateColumn).data(Qt::ToolTipRole).toString(),
              "No link, last good read 12 s ago");
    EXPECT_EQ(Foreground(LinkStateRow, LinkStateColumn).value<QBrush>().color(), QColor(Qt::red));
    EXPECT_EQ(Grid.Text(row::FirstSensor, 1), "0.00 °C");  // still shown
    // Marking the data current again removes the grey.
    Grid.View.SetDataCurrent(true);
    EXPECT_FALSE(Foreground(row::FirstSensor, 1).isValid());
}

}  // namespace
}  // namespace zelvo::uitest
