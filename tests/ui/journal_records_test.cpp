// Maintenance in the viewer's window, on a real store file named by its
// settings file: an interval set in its dialog marks the sensor overdue in
// the grid, a failed bump test leaves it so, a passed one clears it, and
// each record is in the file as the sqlite3 program reads it.

#include "common/ini_file.h"
#include "session/poll_service.h"
#include "sim/simulated_gas_monitor.h"
#include "support/sqlite_shell.h"
#include "ui/interval_dialog.h"
#include "ui/journal_model.h"
#include "ui/journal_panel.h"
#include "ui/journal_source.h"
#include "ui/journal_ui.h"
#include "ui/maintenance_dialog.h"
#include "ui/modbus_view_cells.h"
#include "ui/viewer_actions.h"
#include "ui/viewer_theme.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <functional>

namespace zelvo::uitest {
namespace {

// Act runs on the dialog of type TDialog once its exec() shows it.
template <typename TDialog>
void WhenShown(std::function<void(TDialog&)> Act)
{
    QTimer::singleShot(0, [Act] {
        auto* Dialog = qobject_cast<TDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(Dialog, nullptr);
        Act(*Dialog);
    });
}

// Saves the widget as Shot and, at a panel PC's 800 x 480, beside it.
void Screenshots(QWidget& Widget, const QString& Shot)
{
    Widget.grab().save(Shot);
    const QSize Was = Widget.size();
    Widget.resize(800, 480);
    QApplication::processEvents();
    Widget.grab().save(QString(Shot).replace(".png", "-800x480.png"));
    Widget.resize(Was);
}

class JournalRecords : public WindowTest {
protected:
    JournalRecords() : Store((Folder / "site.db").string())
    {
        TIniFile Ini(Options.SettingsFile);
        Ini.WriteString("Store", "File", Store);
        // The window stores nothing of its own, so that the journal holds
        // only what these tests record (records are made all the same).
        Ini.WriteInteger("Store", "Enabled", 0);
    }
    std::string Sql(const std::string& Query) const
    {
        const testsupport::TProgramResult Result = testsupport::RunSqlite(Store, Query);
        EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
        return Result.Out;
    }

    std::string Store;
};

TEST_F(JournalRecords, AnIntervalMarksTheSensorOverdueAndOnlyAPassedRecordClearsIt)
{
    TDemoLine Line;
    Probe.Ports = {Line.Path()};
    TfrmMain Window(Options);
    Window.ZelvoModbus1->iModbusAdress = TSimulatedGasMonitor::DefaultAddress;
    Window.show();
    Window.StartLink();
    Window.ReadOnce();
    ASSERT_TRUE(WaitFor([&] { return Window.Poll->Figures().Counters.Counts().Normal >= 1; }));
    TModbusView& Grid = *Window.ModbusView1;
    TJournalUi& Journal = *Window.Journal;
    const int SensorRow = row::FirstSensor + 1;  // sensor 2
    const auto Tip = [&](int Column) { return Grid.model()->index(SensorRow, Column).data(Qt::ToolTipRole).toString(); };
    EXPECT_EQ(Journal.Source().State(), TJournalSource::TState::NoFile);
    EXPECT_EQ(Grid.SensorMarks(), TSensorMarks{});

    // The interval, from the context menu of sensor 2's value, whatever
    // row is current; setting it makes the store file.
    Grid.setCurrentIndex(Grid.model()->index(row::Protocol, 0));
    QTimer::singleShot(0, [] {
        auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(Menu, nullptr);
        ASSERT_EQ(Menu->actions().size(), 2);
        EXPECT_EQ(Menu->actions()[0]->text(), "Record &bump test / calibration...");
        WhenShown<TIntervalDialog>([](TIntervalDialog& Dialog) {
            EXPECT_EQ(Dialog.AddressEdit().value(), TSimulatedGasMonitor::DefaultAddress);
            EXPECT_EQ(Dialog.SensorEdit().currentIndex(), 1);
            EXPECT_EQ(Dialog.BumpTestDays().text(), "none");
            Dialog.BumpTestDays().setValue(30);
            Dialog.accept();
        });
        Menu->actions()[1]->trigger();
        Menu->close();
    });
    const QPoint At = Grid.CellRect(SensorRow, 2).center();
    QContextMenuEvent Click(QContextMenuEvent::Mouse, At, Grid.viewport()->mapToGlobal(At));
    QApplication::sendEvent(Grid.viewport(), &Click);
    EXPECT_EQ(Sql("SELECT address, sensor, kind, days FROM sensor_interval;"), "3|2|bump-test|30.0\n");
    EXPECT_EQ(Journal.Source().State(), TJournalSource::TState::Open);
    EXPECT_EQ(Grid.SensorMarks()[1].State, TMaintenanceState::Overdue);
    EXPECT_TRUE(Tip(0).startsWith("Bump test overdue: never passed (every 30 days)")) << Tip(0).toStdString();
    EXPECT_TRUE(Tip(3).startsWith("Bump test overdue")) << "the whole sensor's cells say it";
    EXPECT_TRUE(Grid.model()->index(SensorRow, 0).data(Qt::BackgroundRole).isValid());
    EXPECT_FALSE(Grid.model()->index(SensorRow + 1, 0).data(Qt::BackgroundRole).isValid()) << "sensor 3 has none";
    if (const QString Shot = qEnvironmentVariable("ZELVO_OVERDUE_SCREENSHOT"); !Shot.isEmpty()) {
        // The mark as it shows on a row that is not selected.
        Grid.clearSelection();
        TViewerTheme Theme(*qApp);
        Theme.Apply(thCarbon);
        Screenshots(Window, Shot);
        Theme.Apply(thSystem);
        Screenshots(Window, QString(Shot).replace(".png", "-system.png"));
    }

    // A failed bump test, for the sensor of the grid's current row, is
    // recorded and leaves the sensor overdue.
    Grid.setCurrentIndex(Grid.model()->index(SensorRow, 2));
    Journal.JournalAction->trigger();
    ASSERT_TRUE(Journal.Panel().isVisible());
    WhenShown<TMaintenanceDialog>([](TMaintenanceDialog& Dialog) {
        EXPECT_EQ(Dialog.SensorEdit().currentIndex(), 1);
        EXPECT_TRUE(Dialog.BumpTest().isChecked());
        EXPECT_TRUE(Dialog.DueLine().startsWith("Bump test overdue")) << Dialog.DueLine().toStdString();
        EXPECT_FALSE(Dialog.RecordButton().isEnabled()) << "no result and no name yet";
        Dialog.Failed().setChecked(true);
        EXPECT_FALSE(Dialog.RecordButton().isEnabled());
        Dialog.PersonEdit().setText("A. Smith");
        Dialog.NoteEdit().setText("no alarm at 50 ppm CO");
        ASSERT_TRUE(Dialog.RecordButton().isEnabled());
        Dialog.RecordButton().click();
    });
    Journal.RecordAction->trigger();
    EXPECT_EQ(Grid.SensorMarks()[1].State, TMaintenanceState::Overdue);
    ASSERT_TRUE(WaitFor([&] { return Journal.Panel().Model().rowCount() == 1; }, 1000));
    EXPECT_EQ(Journal.Panel().Model().Event(0).State, "failed");

    // A passed one, from the panel's button: the name is remembered.
    WhenShown<TMaintenanceDialog>([](TMaintenanceDialog& Dialog) {
        EXPECT_EQ(Dialog.PersonEdit().text(), "A. Smith");
        Dialog.Passed().setChecked(true);
        Dialog.NoteEdit().setText("50 ppm CO, alarm after 28 s");
        if (const QString Shot = qEnvironmentVariable("ZELVO_RECORD_DIALOG_SCREENSHOT"); !Shot.isEmpty())
            Dialog.grab().save(Shot);
        Dialog.RecordButton().click();
    });
    Journal.Panel().RecordButton().click();
    EXPECT_EQ(Sql("SELECT address, sensor, kind, state, detail, person FROM journal ORDER BY id;"),
              "3|2|bump-test|failed|no alarm at 50 ppm CO|A. Smith\n"
              "3|2|bump-test|passed|50 ppm CO, alarm after 28 s|A. Smith\n");
    EXPECT_EQ(Grid.SensorMarks()[1].State, TMaintenanceState::Ok);
    EXPECT_FALSE(Tip(0).contains("overdue")) << Tip(0).toStdString();
    EXPECT_FALSE(Grid.model()->index(SensorRow, 0).data(Qt::BackgroundRole).isValid());
    ASSERT_TRUE(WaitFor([&] { return Journal.Panel().Model().rowCount() == 2; }, 1000));
    EXPECT_EQ(Journal.Panel().Model().Event(0).State, "passed");
    EXPECT_EQ(Window.StatusText(), "Bump test of sensor 2 at address 3 recorded: passed");
    EXPECT_EQ(TIniFile(Options.SettingsFile).ReadString("Journal", "Person", ""), "A. Smith");
    if (const QString Shot = qEnvironmentVariable("ZELVO_JOURNAL_WINDOW_SCREENSHOT"); !Shot.isEmpty()) {
        TViewerTheme Theme(*qApp);
        Theme.Apply(thCarbon);
        Screenshots(Window, Shot);
        Theme.Apply(thSystem);
    }
    EXPECT_TRUE(Errors.Messages.empty());
}

// Another program's record or interval on the same file reaches the grid
// by the window's own looks at the file, with nothing done in the window.
TEST_F(JournalRecords, MarksFollowWhatAToolWritesToTheSameFile)
{
    TfrmMain Window(Options);
    const uint8_t Address = uint8_t(Window.ZelvoModbus1->iModbusAdress);
    {
        TStore Tool(Store, TStore::TCreate::Yes);
        Tool.SetInterval(Address, 4, TJournalKind::Calibration, 180.0);
    }
    ASSERT_TRUE(WaitFor([&] { return Window.ModbusView1->SensorMarks()[3].State == TMaintenanceState::Overdue; },
                        3 * TJournalSource::LookEveryMs));
    {
        TStore Tool(Store);
        TJournalEvent Passed;
        Passed.TimeMs = Window.Journal->Source().Now() - 175 * 86400000LL;
        Passed.Address = Address;
        Passed.Sensor = 4;
        Passed.Kind = TJournalKind::Calibration;
        Passed.State = "passed";
        Passed.Person = "B. Jones";
        Tool.AddEvent(Passed);
    }
    // Passed 175 days ago with an interval of 180: due, not overdue.
    ASSERT_TRUE(WaitFor([&] { return Window.ModbusView1->SensorMarks()[3].State == TMaintenanceState::Due; },
                        3 * TJournalSource::LookEveryMs));
    EXPECT_TRUE(Window.ModbusView1->SensorMarks()[3].Text.startsWith("Calibration due by "));
    EXPECT_TRUE(Errors.Messages.empty());
}

}  // namespace
}  // namespace zelvo::uitest
