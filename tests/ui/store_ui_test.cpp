// The viewer's store on a real event loop and real files: the simulated gas
// monitor's reads and the journal in a store file that the sqlite3 program
// reads back, the earlier history in the trend after a restart, the
// command-line tool storing into the same file at once, files that are
// refused, the setting's dialog, and the trend going back days from the
// aggregates.

#include "common/ini_file.h"
#include "recording/readings_recorder.h"
#include "session/poll_service.h"
#include "sim/simulated_gas_monitor.h"
#include "store/store_recorder.h"
#include "store/store_writer.h"
#include "support/child_process.h"
#include "support/mounted_folder.h"
#include "support/program_run.h"
#include "support/simulator_process.h"
#include "support/sqlite_shell.h"
#include "ui/poll_timer.h"
#include "ui/recording_ui.h"
#include "ui/store_dialog.h"
#include "ui/store_ui.h"
#include "ui/trend_chart.h"
#include "ui/trend_panel.h"
#include "ui/trend_plot_item.h"
#include "ui/viewer_actions.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDateTimeAxis>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QValueAxis>

#include <chrono>
#include <cmath>
#include <fstream>

namespace zelvo::uitest {
namespace {

using testsupport::BuiltProgram;
using testsupport::RunProgram;
using testsupport::RunSqlite;
using testsupport::TChildProcess;
using testsupport::TMountedFolder;
using testsupport::TSimulatorProcess;

int64_t WallMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class StoreViewer : public WindowTest {
protected:
    StoreViewer() : Store(Temp.File("site.db"))
    {
        TIniFile Ini(Options.SettingsFile);
        Ini.WriteString("Store", "File", Store);
    }

    std::string Sqlite(const std::string& Sql) const
    {
        const auto Result = RunSqlite(Store, Sql);
        EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
        return Result.Out;
    }

    // Polls Line every 100 ms until Reads reads are stored.
    static void PollUntilStored(TfrmMain& Window, uint64_t Reads)
    {
        Window.Actions->PollInterval->setValue(100);
        Window.Actions->PollContinuously->trigger();
        ASSERT_TRUE(WaitFor(
            [&] { return Window.Store->Recorder() && Window.Store->Recorder()->Figures().StoredReadings >= Reads; },
            10000));
    }

    std::string Store;
};

// Every good read of the grid's address is a row of the store, and the
// journal holds what the tool's store path records: the settings in use,
// the link opened and closed, the freshness. The sqlite3 program reads them.
TEST_F(StoreViewer, StoresEveryReadAndTheJournalForSqlite3)
{
    TDemoLine Line;
    Probe.Ports = {Line.Path()};
    uint64_t Reads = 0;
    {
        TfrmMain Window(Options);
        Window.show();
        EXPECT_EQ(Window.Store->Path(), Store);
        EXPECT_EQ(Window.Store->StatusLabel().text(), "Store: site.db");
        PollUntilStored(Window, 5);
        Window.close();
        Reads = Window.Poll->Figures().Counters.Counts().Normal;
    }
    ASSERT_FALSE(testsupport::SqliteProgram().empty());
    EXPECT_EQ(Sqlite("PRAGMA integrity_check"), "ok\n");
    // Every read that succeeded, all of address 3; the simulated H2 sensor
    // (7) has a thermocouple break and no value.
    EXPECT_EQ(Sqlite("SELECT count(*), min(address), max(address), sum(s7_value IS NULL) FROM reading"),
              std::to_string(Reads) + "|3|3|" + std::to_string(Reads) + "\n");
    EXPECT_EQ(Sqlite("SELECT DISTINCT sensor_status.text FROM reading JOIN sensor_status ON code = s7_status"),
              "Thermocouple break\n");
    const std::string Journal = Sqlite("SELECT kind || ' ' || state || ' ' || detail FROM journal ORDER BY id");
    EXPECT_EQ(Journal, "settings changed viewer; port " + Line.Path() +
                           "; rtu 9600 baud; address 3; poll 100 ms; stale after 10 s\n"
                           "link opened " + Line.Path() + "\n"
                           "freshness live \n"
                           "link closed " + Line.Path() + "\n"
                           "freshness no-link was live\n")
        << Journal;
}

// The viewer started again on the same file shows the earlier readings in
// its trend at once, without a device: the history is read from the file.
TEST_F(StoreViewer, RestartedOnTheSameFileTheTrendShowsTheEarlierHistory)
{
    {
        TDemoLine Line;
        Probe.Ports = {Line.Path()};
        TfrmMain Window(Options);
        Window.show();
        PollUntilStored(Window, 4);
        Window.close();
    }
    const std::string Stored = Sqlite("SELECT count(*), min(host_ms), max(host_ms) FROM reading");
    Probe.Ports = {};
    TfrmMain Window(Options);
    size_t Shown = 0;
    QObject::connect(Window.Store, &TStoreUi::HistoryShown, [&](size_t Samples) { Shown = Samples; });
    Window.Recording->TrendDock().show();
    Window.show();
    ASSERT_TRUE(WaitFor([&] { return Shown > 0; }));
    const TTrendStore& Trend = Window.Recording->Recorder().Trend();
    EXPECT_EQ(std::to_string(Trend.Size()) + "|" + std::to_string(Trend.HostTimeMs(0)) + "|" +
                  std::to_string(Trend.HostTimeMs(Trend.Size() - 1)) + "\n",
              Stored);
    // Drawn with the sensor's gas and unit as the device sent them.
    TTrendPanel& Panel = Window.Recording->TrendPanel();
    Panel.Refresh();
    EXPECT_FALSE(Panel.Chart(0).Plot().Columns().empty());
    EXPECT_FALSE(Panel.Chart(0).ValueAxis().titleText().isEmpty());
    EXPECT_FALSE(Panel.ShowsHistory());
    EXPECT_TRUE(Errors.Messages.empty());
}

// Another address polled: the trend shows that address's stored history,
// not the readings of the one before.
TEST_F(StoreViewer, AnotherAddressBringsItsOwnHistoryIntoTheTrend)
{
    const int64_t Now = WallMs();
    {
        TStoreWriter Writer(Store);
        for (int i = 0; i < 30; ++i) {
            TStoredReading Reading;
            Reading.Address = 5;
            Reading.HostMs = Now - 3600000 + i * 1000;
            Reading.Sensors[0].Value = 7.5;
            Writer.Add(Reading);
        }
        ASSERT_TRUE(Writer.Flush(std::chrono::seconds(20)));
    }
    TDemoLine Line;
    Probe.Ports = {Line.Path()};
    TfrmMain Window(Options);
    Window.show();
    PollUntilStored(Window, 3);
    const TTrendStore& Trend = Window.Recording->Recorder().Trend();
    ASSERT_GE(Trend.Size(), 3u);
    ASSERT_NE(Trend.Value(Trend.Size() - 1, 0), 7.5f);

    size_t Shown = 0;
    QObject::connect(Window.Store, &TStoreUi::HistoryShown, [&](size_t Samples) { Shown = Samples; });
    Window.ZelvoModbus1->iModbusAdress = 5;
    Window.StartLink();
    ASSERT_TRUE(WaitFor([&] { return Shown > 0; }));
    EXPECT_EQ(Shown, 30u);
    // The 30 stored readings of address 5 first; after them only what the
    // line brought since (address 5 does not answer on this line).
    ASSERT_GE(Trend.Size(), 30u);
    EXPECT_EQ(Trend.HostTimeMs(0), Now - 3600000);
    for (size_t i = 0; i < 30; ++i)
        EXPECT_EQ(Trend.Value(i, 0), 7.5f) << i;
    for (size_t i = 30; i < Trend.Size(); ++i)
        EXPECT_NE(Trend.Kind(i), tskReading) << i;
    Window.close();
    EXPECT_TRUE(Errors.Messages.empty());
}

// The command-line tool polls its own simulator into the viewer's file
// while the viewer stores and reads it: both store everything and no
// "database is locked" reaches either user.
TEST_F(StoreViewer, TheToolStoresIntoTheSameFileAtOnce)
{
    TDemoLine Line;
    Probe.Ports = {Line.Path()};
    TfrmMain Window(Options);
    Window.show();
    PollUntilStored(Window, 2);

    TSimulatorProcess Simulator({"--address", "5"});
    TChildProcess Tool(BuiltProgram("src/cli/zelvo-modbus"),
                       {"device", "--port", Simulator.Path(), "--address", "5", "--poll", "50", "--store", Store});
    const uint64_t Before = Window.Store->Recorder()->Figures().StoredReadings;
    // The viewer reads the history back meanwhile, as at a change of address.
    for (int i = 0; i < 5; ++i) {
        Window.Store->LoadHistory();
        QTest::qWait(200);
    }
    ASSERT_TRUE(WaitFor([&] { return Window.Store->Recorder()->Figures().StoredReadings >= Before + 10; }, 10000));
    Tool.Signal(SIGINT);
    EXPECT_EQ(Tool.Wait(std::chrono::seconds(20)), 0) << Tool.Err();
    Window.close();

    EXPECT_EQ(Tool.Err().find("locked"), std::string::npos) << Tool.Err();
    EXPECT_EQ(Window.StatusText().indexOf("locked"), -1) << Window.StatusText().toStdString();
    EXPECT_TRUE(Window.Store->StatusLabel().text() == "Store: site.db");
    const auto Tools = Sqlite("SELECT count(*) > 10 FROM reading WHERE address = 5");
    EXPECT_EQ(Tools, "1\n");
    const auto Viewers = Sqlite("SELECT count(*) >= " + std::to_string(Before + 10) + " FROM reading WHERE address = 3");
    EXPECT_EQ(Viewers, "1\n");
    EXPECT_EQ(Sqlite("PRAGMA integrity_check"), "ok\n");
    EXPECT_TRUE(Errors.Messages.empty());
}

// A setting that names a file the store refuses says so once in the status
// line, with the path and the reason, leaves the file as it was, and
// polling goes on.
TEST_F(StoreViewer, ARefusedFileIsSaidWithItsPathAndReasonAndPollingGoesOn)
{
    const struct {
        const char* Name;
        std::function<void(const std::string&)> Make;
        const char* Reason;
    } Cases[] = {
        {"another program's database",
         [](const std::string& Path) { RunSqlite(Path, "CREATE TABLE customer(id INTEGER PRIMARY KEY, name TEXT)"); },
         "it is another program's database (it holds other tables)"},
        {"no database", [](const std::string& Path) { std::ofstream(Path) << "Name;Value\nO2;20.9\n"; },
         "file is not a database"},
        {"a folder", [](const std::string& Path) { std::filesystem::create_directory(Path); },
         "unable to open database file"},
    };
    TDemoLine Line;
    Probe.Ports = {Line.Path()};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const std::string Foreign = Temp.File(std::string(Case.Name) + ".db");
        Case.Make(Foreign);
        const std::string Before = std::filesystem::is_regular_file(Foreign) ? ReadTextFile(Foreign) : "";
        TIniFile(Options.SettingsFile).WriteString("Store", "File", Foreign);
        TfrmMain Window(Options);
        Window.show();
        const QString Said = Window.StatusText();
        EXPECT_TRUE(Said.startsWith(QString::fromStdString("Cannot use the store " + Foreign + ": "))) << Said.toStdString();
        EXPECT_TRUE(Said.contains(Case.Reason)) << Said.toStdString();
        EXPECT_TRUE(Said.endsWith("; polling goes on, nothing is stored")) << Said.toStdString();
        EXPECT_EQ(Window.Store->StatusLabel().text(), "Store failed");
        EXPECT_EQ(Window.Store->StatusLabel().toolTip(), Said);
        EXPECT_EQ(Window.Store->Recorder(), nullptr);

        Window.Actions->PollInterval->setValue(100);
        Window.Actions->PollContinuously->trigger();
        ASSERT_TRUE(WaitFor([&] { return Window.Poll->Figures().Counters.Counts().Normal >= 3; }));
        Window.close();
        if (std::filesystem::is_regular_file(Foreign)) {
            EXPECT_EQ(ReadTextFile(Foreign), Before);
        }
    }
    EXPECT_TRUE(Errors.Messages.empty());
}

// A full disk stops storing with one status line naming the file and the
// reason while polling goes on, and storing resumes, said as well, when
// space returns. (Mounting the small disk needs root.)
TEST_F(StoreViewer, AFullDiskIsSaidOncePollingGoesOnAndStoringResumes)
{
    std::string Why;
    auto Disk = TMountedFolder::Tmpfs(768, Why);
    if (!Disk)
        GTEST_SKIP() << Why;
    Store = Disk->File("site.db");
    TIniFile(Options.SettingsFile).WriteString("Store", "File", Store);
    TDemoLine Line;
    Probe.Ports = {Line.Path()};
    TfrmMain Window(Options);
    Window.show();
    PollUntilStored(Window, 2);
    std::vector<QString> Said;
    QObject::connect(Window.Store, &TStoreUi::StateChanged, [&] { Said.push_back(Window.StatusText()); });
    const std::string Filler = Disk->File("filler");
    {
        std::ofstream Out(Filler, std::ios::binary);
        const std::string Block(4096, 'x');
        while (Out.write(Block.data(), Block.size()) && Out.flush()) {
        }
    }
    ASSERT_TRUE(WaitFor([&] { return Window.Store->StatusLabel().text() == "Store stopped"; }, 10000));
    const uint64_t Reads = Window.Poll->Figures().Counters.Counts().Normal;
    ASSERT_TRUE(WaitFor([&] { return Window.Poll->Figures().Counters.Counts().Normal >= Reads + 5; }));
    std::filesystem::remove(Filler);
    ASSERT_TRUE(WaitFor([&] { return Window.Store->StatusLabel().text() == "Store: site.db"; }, 15000));
    EXPECT_EQ(Said, (std::vector<QString>{
                        QString::fromStdString("Storing stopped: database or disk is full (" + Store +
                                               "); polling goes on"),
                        QString::fromStdString("Storing again in " + Store)}));
    const uint64_t Stored = Window.Store->Recorder()->Figures().StoredReadings;
    Window.close();
    EXPECT_EQ(Sqlite("SELECT count(*) >= " + std::to_string(Stored) + " FROM reading; PRAGMA integrity_check"),
              "1\nok\n");
    EXPECT_TRUE(Errors.Messages.empty());
}

// A store file removed while the viewer stores into it stops storing for
// good, said once; polling goes on and nothing is made again.
TEST_F(StoreViewer, AFileRemovedInUseIsSaidOnceAndPollingGoesOn)
{
    TDemoLine Line;
    Probe.Ports = {Line.Path()};
    TfrmMain Window(Options);
    Window.show();
    PollUntilStored(Window, 2);
    std::filesystem::remove(Store);
    ASSERT_TRUE(WaitFor([&] { return Window.Store->StatusLabel().text() == "Store stopped"; }, 10000));
    EXPECT_EQ(Window.StatusText().toStdString(),
              "Storing stopped: the file was removed or replaced (" + Store + "); polling goes on");
    const uint64_t Reads = Window.Poll->Figures().Counters.Counts().Normal;
    ASSERT_TRUE(WaitFor([&] { return Window.Poll->Figures().Counters.Counts().Normal >= Reads + 5; }));
    Window.close();
    EXPECT_FALSE(std::filesystem::exists(Store));
    EXPECT_TRUE(Errors.Messages.empty());
}

// File -> History store...: the dialog names the default file and what the
// store does; a file chosen there is used at once and kept in the settings
// file, and switching it off stops storing.
TEST_F(StoreViewer, TheDialogChangesTheStoreAndTheSettingsFileKeepsIt)
{
    TfrmMain Window(Options);
    Window.show();
    const std::string Other = Temp.File("line-2.db");
    QString Offered, Named, State;
    Window.Store->Edit = [&](TStoreDialog& Dialog) {
        Dialog.resize(640, Dialog.sizeHint().height());
        Dialog.show();
        if (const QString Shot = qEnvironmentVariable("ZELVO_STORE_DIALOG_SCREENSHOT"); !Shot.isEmpty())
            Dialog.grab().save(Shot);
        Named = Dialog.DefaultText->text();
        State = Dialog.StateText->text();
        Dialog.AskFile = [&](const QString& Current) {
            Offered = Current;
            return QString::fromStdString(Other);
        };
        Dialog.Browse->click();
        return true;
    };
    Window.Store->StoreAction->trigger();
    EXPECT_EQ(Named.toStdString(), "Empty: the default file " + std::string(std::getenv("XDG_DATA_HOME")) +
                                       "/ZelvoDatenlogger/store.db");
    EXPECT_EQ(State.toStdString(), "Storing readings and journal in " + Store);
    EXPECT_EQ(Offered.toStdString(), Store);
    EXPECT_EQ(Window.Store->Path(), Other);
    EXPECT_EQ(Window.Store->StatusLabel().text(), "Store: line-2.db");
    EXPECT_EQ(ReadStoreSetting(TIniFile(Options.SettingsFile)).File, Other);
    EXPECT_TRUE(std::filesystem::exists(Other));

    Window.Store->Edit = [](TStoreDialog& Dialog) {
        Dialog.Enabled->setChecked(false);
        EXPECT_FALSE(Dialog.File->isEnabled());
        return true;
    };
    Window.Store->StoreAction->trigger();
    EXPECT_EQ(Window.Store->Recorder(), nullptr);
    EXPECT_EQ(Window.Store->StatusLabel().text(), "Store off");
    const TStoreSetting Kept = ReadStoreSetting(TIniFile(Options.SettingsFile));
    EXPECT_FALSE(Kept.Enabled);
    EXPECT_EQ(Kept.File, Other);
    // Cancel changes nothing.
    Window.Store->Edit = [](TStoreDialog& Dialog) {
        Dialog.Enabled->setChecked(true);
        return false;
    };
    Window.Store->StoreAction->trigger();
    EXPECT_EQ(Window.Store->Recorder(), nullptr);
    EXPECT_TRUE(Errors.Messages.empty());
}

// Beyond a day the trend is drawn from the stored one-minute aggregates:
// the 7 d window shows a week of readings the viewer never polled, with
// dates on the time axis.
TEST_F(StoreViewer, TheTrendGoesBackDaysFromTheAggregates)
{
    const int64_t Now = WallMs();
    {
        TStoreWriter Writer(Store);
        for (int64_t At = Now - 6 * TTrendWindow::OneDayMs; At < Now; At += 10 * 60000) {
            TStoredReading Reading;
            Reading.Address = TSimulatedGasMonitor::DefaultAddress;
            Reading.HostMs = At;
            for (TStoredSensor& Sensor : Reading.Sensors) {
                Sensor.Status = 0x0F;
                // A day's course and a little noise.
                Sensor.Value = 20 + 3 * std::sin(double(At) / double(TTrendWindow::OneDayMs) * 2 * M_PI) +
                               0.5 * double(At / 600000 % 2);
                Sensor.Unit = 1;
                Sensor.Gas = 2;
            }
            Writer.Add(Reading);
        }
        ASSERT_TRUE(Writer.Flush(std::chrono::seconds(20)));
    }
    TfrmMain Window(Options);
    size_t Older = 0;
    QObject::connect(Window.Store, &TStoreUi::OlderShown, [&](size_t Samples) { Older = Samples; });
    Window.Recording->TrendDock().show();
    Window.resize(1400, 900);
    Window.show();
    TTrendPanel& Panel = Window.Recording->TrendPanel();
    Panel.SpanButton(7 * TTrendWindow::OneDayMs).click();
    EXPECT_TRUE(Panel.ShowsHistory());
    ASSERT_TRUE(WaitFor([&] { return Older > 0; }));
    Panel.Refresh();
    const QDateTimeAxis& Time = Panel.Chart(0).TimeAxis();
    EXPECT_NEAR(double(Time.min().toMSecsSinceEpoch()), double(Now - 7 * TTrendWindow::OneDayMs), 5000.0);
    EXPECT_EQ(Time.format(), "dd.MM. hh:mm");
    // A week at 10-minute reads, drawn all across the days that have them.
    const auto& Columns = Panel.Chart(0).Plot().Columns();
    ASSERT_FALSE(Columns.empty());
    EXPECT_LT(Columns.front().Column, Columns.back().Column / 6);
    // Each day's low and high are drawn.
    float Low = 100, High = 0;
    for (const TTrendColumn& Column : Columns) {
        Low = std::min(Low, Column.Min);
        High = std::max(High, Column.Max);
    }
    EXPECT_NEAR(Low, 17.0, 0.05);
    EXPECT_NEAR(High, 23.5, 0.05);
    EXPECT_TRUE(Panel.StateText().contains("stored history")) << Panel.StateText().toStdString();
    if (const QString Shot = qEnvironmentVariable("ZELVO_TREND_HISTORY_PICTURE"); !Shot.isEmpty())
        Window.Recording->TrendDock().grab().save(Shot);
    // Back to a day: the recent readings again.
    Panel.SpanButton(TTrendWindow::OneDayMs).click();
    EXPECT_FALSE(Panel.ShowsHistory());
    EXPECT_TRUE(Errors.Messages.empty());
}

}  // namespace
}  // namespace zelvo::uitest
