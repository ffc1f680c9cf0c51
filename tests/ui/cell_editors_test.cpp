/*
 * Drives the device's settings grid as a user would, with clicks and keys sent through QTest. The
 * tests check which editor each cell opens, what a commit stores in the grid's device object, what
 * the cell shows afterwards, and which error messages appear. Each test builds its own TShownGrid,
 * and the fixture's Errors gathers the messages; most tests end by requiring it to be empty. Open,
 * Type and Closed wrap the steps tests repeat: opening a cell by click, replacing a spin editor's
 * text, and asking whether the edit link is gone. TDemoLine supplies a real path where a port must
 * exist or a connection must open.
 */
#include "ui/edit_link.h"
#include "ui/modbus_view_cells.h"
#include "ui/spin_edit.h"
#include "ui_fixtures.h"

#include "common/ini_file.h"
#include "support/temp_dir.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QInputDialog>
#include <QTimer>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

namespace zelvo::uitest {
namespace {

class CellEditors : public ::testing::Test {
protected:
    // Opens the cell's editor with a click and returns its control.
    QWidget* Open(TShownGrid& Grid, int32_t Row, int32_t Column)
    {
        Grid.Click(Row, Column);
        TModbusEditLink* Link = Grid.View.EditLink();
        if (!Link || !Link->Edit())
            return nullptr;
        (void)WaitFor([&] { return QApplication::focusWidget() == Link->Edit(); }, 1000);
        return Link->Edit();
    }
    static void Type(QWidget* Editor, const QString& Text)
    {
        // Valid only for spin editors. Selecting everything first makes Backspace clear the old
        // value, so the typed text replaces it rather than adding to it.
        static_cast<TModbusSpinEdit*>(Editor)->selectAll();
        QTest::keyClick(Editor, Qt::Key_Backspace);
        QTest::keyClicks(Editor, Text);
    }
    static bool Closed(TShownGrid& Grid)
    {
        return Grid.View.EditLink() == nullptr;
    }

    TRecordedExceptions Errors;
};

TEST_F(CellEditors, EditorKindsAndStartValues)
{
    TShownGrid Grid({"/dev/ttyA", "/dev/ttyB"});
    // Port index 1 and ASCII are chosen so that the editors' start values can be told apart from
    // the defaults.
    Grid.Device->oComIndex = 1;
    Grid.Device->iModbusProtokoll = mbpAscii;
    Grid.Device->iReadRegister = 42;

    auto* Protocol = qobject_cast<QComboBox*>(Open(Grid, row::Protocol, 1));
    ASSERT_NE(Protocol, nullptr);
    EXPECT_FALSE(Protocol->isEditable());
    ASSERT_EQ(Protocol->count(), 4);
    EXPECT_EQ(Protocol->itemText(3), "Kabeltest");
    // The protocol list starts on mbpAscii, its second entry.
    EXPECT_EQ(Protocol->currentIndex(), 1);
    // The editor reaches to the right edge of its column.
    const QRect Cell = Grid.View.CellRect(row::Protocol, 1);
    EXPECT_EQ(Protocol->geometry().right(), Cell.right());
    Grid.View.CancelEditNode();

    auto* Port = qobject_cast<QComboBox*>(Open(Grid, row::Port, 1));
    ASSERT_NE(Port, nullptr);
    // Two ports were found, plus the "Other…" entry.
    ASSERT_EQ(Port->count(), 3);
    EXPECT_EQ(Port->currentText(), "ttyB");  // the port as the list describes it
    EXPECT_EQ(Port->itemText(2), "Other\u2026");
    Grid.View.CancelEditNode();

    auto* Register = dynamic_cast<TModbusSpinEdit*>(Open(Grid, row::Register, 0));
    ASSERT_NE(Register, nullptr);
    EXPECT_EQ(Register->value(), 42);
    EXPECT_EQ(Register->maximum(), 99);
    Grid.View.CancelEditNode();

    auto* Address = dynamic_cast<TModbusSpinEdit*>(Open(Grid, row::Address, 1));
    ASSERT_NE(Address, nullptr);
    EXPECT_EQ(Address->value(), 3);
    Grid.View.CancelEditNode();

    // None of these cells opens an editor.
    for (auto [Row, Column] : {std::pair{3, 1}, {0, 0}, {5, 1}, {13, 1}, {0, 5}}) {
        Grid.Click(Row, Column);
        EXPECT_TRUE(Closed(Grid)) << Row << "/" << Column;
    }
}

TEST_F(CellEditors, EnterCommitsAndTypedNumbersAreBroughtIntoRange)
{
    TShownGrid Grid;
    struct TCase {
        const char* Typed;
        uint32_t Stored;
    };
    // Typed text follows the same rules as SpinEditValue: 150 is clamped to 99, text that is not a
    // whole number gives 0, and surrounding spaces are ignored.
    for (const TCase& Case : {TCase{"17", 17}, TCase{"150", 99}, TCase{"abc", 0}, TCase{" 5 ", 5}, TCase{"", 0}}) {
        QWidget* Editor = Open(Grid, row::Address, 1);
        ASSERT_NE(Editor, nullptr) << Case.Typed;
        Type(Editor, QString::fromLatin1(Case.Typed));
        QTest::keyClick(Editor, Qt::Key_Return);
        EXPECT_EQ(Grid.Device->iModbusAdress, Case.Stored) << Case.Typed;
        EXPECT_TRUE(Closed(Grid)) << Case.Typed;
        // The cell shows the stored value, not what was typed.
        EXPECT_EQ(Grid.Text(row::Address, 1), QString::number(Case.Stored));
    }
    EXPECT_TRUE(Errors.Messages.empty());
}

// From the keyboard alone: Enter opens the current cell's editor, and typing
// opens it with what is typed in place of the value (a list goes to the
// entry it begins).
TEST_F(CellEditors, EnterOrTypingOnAnEditableCellOpensItsEditor)
{
    TShownGrid Grid;
    const auto Focused = [] { return QApplication::focusWidget(); };
    Grid.View.setCurrentIndex(Grid.View.model()->index(row::Address, 1));
    QTest::keyClick(&Grid.View, Qt::Key_Return);
    ASSERT_FALSE(Closed(Grid));
    EXPECT_NE(dynamic_cast<TModbusSpinEdit*>(Grid.View.EditLink()->Edit()), nullptr);
    QTest::keyClick(Focused(), Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return Closed(Grid); }, 1000));

    Grid.View.setFocus();
    // A digit on the grid opens the editor with that digit replacing the value 3, so a following 7
    // gives 17.
    QTest::keyClick(&Grid.View, Qt::Key_1);
    ASSERT_FALSE(Closed(Grid));
    ASSERT_TRUE(WaitFor([&] { return Focused() == Grid.View.EditLink()->Edit(); }, 1000));
    QTest::keyClick(Focused(), Qt::Key_7);
    QTest::keyClick(Focused(), Qt::Key_Return);
    EXPECT_EQ(Grid.Device->iModbusAdress, 17u);  // not 317
    EXPECT_TRUE(Closed(Grid));

    Grid.View.setFocus();
    Grid.View.setCurrentIndex(Grid.View.model()->index(row::Protocol, 1));
    // Shift+K picks the protocol entry that begins with K, Kabeltest, and commits at once, which
    // closes the list editor.
    QTest::keyClick(&Grid.View, Qt::Key_K, Qt::ShiftModifier);
    EXPECT_EQ(Grid.Device->iModbusProtokoll, mbpKabelCheck);
    EXPECT_TRUE(WaitFor([&] { return Closed(Grid); }, 1000));

    // Cells that are not edited take no typing.
    Grid.View.setFocus();
    // The generation row takes neither Enter nor a digit.
    Grid.View.setCurrentIndex(Grid.View.model()->index(row::Generation, 1));
    QTest::keyClick(&Grid.View, Qt::Key_Return);
    QTest::keyClick(&Grid.View, Qt::Key_5);
    EXPECT_TRUE(Closed(Grid));
    EXPECT_TRUE(Errors.Messages.empty());
}

TEST_F(CellEditors, EscapeCancelsOnReleaseAndStoresNothing)
{
    TShownGrid Grid;
    QWidget* Editor = Open(Grid, row::Address, 1);
    ASSERT_NE(Editor, nullptr);
    Type(Editor, "42");
    // The press alone leaves the editor open.
    QTest::keyPress(Editor, Qt::Key_Escape);
    EXPECT_FALSE(Closed(Grid));  // not yet: the cancel comes with the release
    QTest::keyRelease(Editor, Qt::Key_Escape);
    EXPECT_TRUE(Closed(Grid));
    EXPECT_EQ(Grid.Device->iModbusAdress, 3u);
    // The QPointer turns null once the widget is deleted.
    const QPointer<QWidget> Gone(Editor);
    EXPECT_TRUE(WaitFor([&] { return Gone.isNull(); }, 1000));  // destroyed later
}

TEST_F(CellEditors, UpAndDownCommitTheSteppedValueAndMoveTheFocus)
{
    TShownGrid Grid;
    QWidget* Editor = Open(Grid, row::Address, 1);
    ASSERT_NE(Editor, nullptr);
    Type(Editor, "10");
    // Down commits 10 minus one, which is 9, and makes Generation the current row. In the next
    // block, Up goes from the stored 9 to 10 and makes Port current.
    QTest::keyClick(Editor, Qt::Key_Down);
    ASSERT_TRUE(WaitFor([&] { return Closed(Grid); }, 1000));
    EXPECT_EQ(Grid.Device->iModbusAdress, 9u);
    EXPECT_EQ(Grid.View.currentIndex().row(), row::Generation);

    Editor = Open(Grid, row::Address, 1);
    ASSERT_NE(Editor, nullptr);
    QTest::keyClick(Editor, Qt::Key_Up);
    ASSERT_TRUE(WaitFor([&] { return Closed(Grid); }, 1000));
    EXPECT_EQ(Grid.Device->iModbusAdress, 10u);
    EXPECT_EQ(Grid.View.currentIndex().row(), row::Port);
    EXPECT_TRUE(Errors.Messages.empty());
}

TEST_F(CellEditors, ListsCommitAsSoonAsTheSelectionChanges)
{
    TShownGrid Grid;
    auto* Protocol = qobject_cast<QComboBox*>(Open(Grid, row::Protocol, 1));
    ASSERT_NE(Protocol, nullptr);
    // With the list dropped down, Down moves within the list; choosing ends
    // the edit at once.
    Protocol->showPopup();
    ASSERT_TRUE(WaitFor([&] { return Protocol->view()->isVisible(); }, 1000));
    // Inside the dropped list, Down moves from the first entry to the second without committing.
    // Return picks it, which gives Modbus ASCII.
    QTest::keyClick(Protocol->view(), Qt::Key_Down);
    EXPECT_FALSE(Closed(Grid));
    QTest::keyClick(Protocol->view(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return Closed(Grid); }, 1000));
    EXPECT_EQ(Grid.Device->iModbusProtokoll, mbpAscii);
    EXPECT_EQ(Grid.Text(row::Protocol, 1), "Modbus ASCII");

    // With the list closed, a key that selects (End) commits too.
    Protocol = qobject_cast<QComboBox*>(Open(Grid, row::Protocol, 1));
    ASSERT_NE(Protocol, nullptr);
    // End selects the last entry, Kabeltest.
    QTest::keyClick(Protocol, Qt::Key_End);
    ASSERT_TRUE(WaitFor([&] { return Closed(Grid); }, 1000));
    EXPECT_EQ(Grid.Device->iModbusProtokoll, mbpKabelCheck);
}

TEST_F(CellEditors, EmptyPortListCommitsNoPort)
{
    TShownGrid Grid;  // no port found
    auto* Port = qobject_cast<QComboBox*>(Open(Grid, row::Port, 1));
    ASSERT_NE(Port, nullptr);
    EXPECT_EQ(Port->count(), 1);  // "Other…" alone
    // With "Other…" as the only entry, Return commits no port at all: oComIndex becomes -1 and the
    // cell is empty.
    QTest::keyClick(Port, Qt::Key_Return);
    EXPECT_TRUE(Closed(Grid));
    EXPECT_EQ(Grid.Device->oComIndex, -1);
    EXPECT_EQ(Grid.Text(row::Port, 1), "");
}

// A port the system's list does not show (a pseudo-terminal, a by-id or
// socat link) is typed in under "Other…": it is selected, and the settings
// file keeps it, so that later runs offer it while it exists.
TEST_F(CellEditors, OtherAsksForAPathWhichIsSelectedAndKept)
{
    TDemoLine Line;
    TShownGrid Grid({"/dev/ttyA"});
    auto* Port = qobject_cast<QComboBox*>(Open(Grid, row::Port, 1));
    ASSERT_NE(Port, nullptr);
    // Choosing "Other…" ends the edit before any path is given, so the selected port is still the
    // old one.
    QTest::keyClick(Port, Qt::Key_End);  // "Other…", the last item
    EXPECT_TRUE(Closed(Grid));
    EXPECT_EQ(Grid.Device->SelectedComPort(), "/dev/ttyA") << "nothing chosen yet";
    QString Asked;
    // The dialog is modal, so this zero-delay timer runs inside its event loop once it shows; it
    // fills in the path and accepts.
    QTimer::singleShot(0, [&] {
        auto* Ask = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(Ask, nullptr);
        Asked = Ask->labelText();
        // The spaces around the path are trimmed, since the selected port then equals Line.Path().
        Ask->setTextValue(QString::fromStdString(" " + Line.Path() + " "));
        Ask->accept();
    });
    ASSERT_TRUE(WaitFor([&] { return Grid.Device->SelectedComPort() == Line.Path(); }, 2000));
    EXPECT_TRUE(Asked.contains("Path of the serial port")) << Asked.toStdString();

    const TTempDir Temp;
    const std::string File = (std::filesystem::path(Temp.Path()) / "settings.dat").string();
    {
        TIniFile Ini(File);
        // Selecting /dev/ttyA again before writing shows that the typed path is kept even when it
        // is not the selected port.
        Grid.Device->SelectComPort("/dev/ttyA");  // another port chosen since
        Grid.Device->WriteIni(Ini);
    }
    // A fresh component whose port lister finds only /dev/ttyA, so the typed path can only come
    // from the file.
    TZelvoModbus Again(nullptr, [] { return std::vector<std::string>{"/dev/ttyA"}; });
    Again.ReadIni(TIniFile(File));
    EXPECT_EQ(Again.SelectedComPort(), "/dev/ttyA");
    // The typed path is kept among the other ports and offered in oComList, because the path
    // exists while Line lives.
    EXPECT_EQ(Again.OtherPorts(), std::vector<std::string>{Line.Path()});
    EXPECT_NE(std::find(Again.oComList.begin(), Again.oComList.end(), Line.Path()), Again.oComList.end());
    EXPECT_TRUE(Errors.Messages.empty());
}

TEST_F(CellEditors, RegisterEditorWithTheLinkClosedKeepsTheNumberAndStaysOpen)
{
    TShownGrid Grid;
    QWidget* Editor = Open(Grid, row::Register, 0);
    ASSERT_NE(Editor, nullptr);
    Type(Editor, "7");
    QTest::keyClick(Editor, Qt::Key_Return);
    // Return with no open connection records one error, yet 7 is stored and shown, and the same
    // editor stays open.
    ASSERT_EQ(Errors.Messages.size(), 1u);
    EXPECT_EQ(Errors.Messages[0], "There is no active connection");
    EXPECT_EQ(Grid.Device->iReadRegister, 7);
    EXPECT_EQ(Grid.Text(row::Register, 0), "7");
    EXPECT_FALSE(Closed(Grid));
    EXPECT_EQ(Grid.View.EditLink()->Edit(), Editor);
    // Up fails the same way and leaves the focus on the row.
    QTest::keyClick(Editor, Qt::Key_Up);
    // qWait lets queued events run before the second error is counted.
    QTest::qWait(50);
    EXPECT_EQ(Errors.Messages.size(), 2u);
    EXPECT_FALSE(Closed(Grid));
    EXPECT_EQ(Grid.View.currentIndex().row(), row::Register);
    QTest::keyClick(Editor, Qt::Key_Escape);
    EXPECT_TRUE(Closed(Grid));
}

TEST_F(CellEditors, RegisterEditorWithTheLinkOpenReadsTheRegister)
{
    TDemoLine Line;
    TShownGrid Grid({Line.Path()});
    // Clicking the button column on the protocol row opens the connection, which the next line
    // asserts.
    Grid.Click(row::Protocol, ButtonColumn);
    ASSERT_TRUE(Grid.Device->oZelvoModbusConnection->Active());

    QWidget* Editor = Open(Grid, row::Register, 0);
    ASSERT_NE(Editor, nullptr);
    Type(Editor, "73");  // gas codes of sensors 0 and 1: they do not drift
    QTest::keyClick(Editor, Qt::Key_Return);
    EXPECT_TRUE(Closed(Grid));
    EXPECT_EQ(Grid.Text(row::Register, 0), "73");
    const uint16_t Expected = Line.Monitor().Server().Image().Register(73);
    // A nonzero expected value keeps the wait from passing on a register value that was never
    // read.
    ASSERT_NE(Expected, 0);
    ASSERT_TRUE(WaitFor([&] { return Grid.Device->ReadRegisterValue() == Expected; }));
    EXPECT_EQ(Grid.Text(row::Register, 1), RegisterValueText(Expected));

    // Up in the editor holding 10 reads register 11 and moves to row 4.
    Editor = Open(Grid, row::Register, 0);
    ASSERT_NE(Editor, nullptr);
    // Up from 10 stores 11, reads that register, and moves the focus to the register heading row.
    Type(Editor, "10");
    QTest::keyClick(Editor, Qt::Key_Up);
    ASSERT_TRUE(WaitFor([&] { return Closed(Grid); }, 1000));
    EXPECT_EQ(Grid.Device->iReadRegister, 11);
    EXPECT_EQ(Grid.View.currentIndex().row(), row::RegisterHeading);
    // Register 11 drifts (half of a reading): the status text tells the read.
    EXPECT_TRUE(WaitFor([&] {
        return !Grid.StatusTexts.empty() && Grid.StatusTexts.back().ends_with("from holding register 11");
    }));
    EXPECT_TRUE(Errors.Messages.empty());
}

TEST_F(CellEditors, WithoutDeviceComponentEditorsOpenEmptyAndStoreNothing)
{
    TShownGrid Grid;
    // With the device detached from the view, editors open without start values and their commits
    // go nowhere.
    Grid.View.SetZelvoModbus(nullptr);
    auto* Register = dynamic_cast<TModbusSpinEdit*>(Open(Grid, row::Register, 0));
    ASSERT_NE(Register, nullptr);
    EXPECT_EQ(Register->value(), 0);
    Type(Register, "9");
    QTest::keyClick(Register, Qt::Key_Return);
    EXPECT_TRUE(Closed(Grid));
    auto* Protocol = qobject_cast<QComboBox*>(Open(Grid, row::Protocol, 1));
    ASSERT_NE(Protocol, nullptr);
    EXPECT_EQ(Protocol->currentIndex(), -1);
    Grid.View.CancelEditNode();
    // The commit of 9 did not reach the device.
    EXPECT_EQ(Grid.Device->iReadRegister, 0);
    EXPECT_TRUE(Errors.Messages.empty());
}

TEST(SpinEditValue, WholeNumbersClampedOtherTextZero)
{
    EXPECT_EQ(SpinEditValue("42", 0, 99), 42);
    EXPECT_EQ(SpinEditValue("150", 0, 99), 99);
    // -5 and 4.5 both give 0, and so does a number too large to parse, which is not clamped to 99.
    EXPECT_EQ(SpinEditValue("-5", 0, 99), 0);
    EXPECT_EQ(SpinEditValue("4.5", 0, 99), 0);
    EXPECT_EQ(SpinEditValue("99999999999", 0, 99), 0);
}

}  // namespace
}  // namespace zelvo::uitest
