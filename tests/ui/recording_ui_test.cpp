// Trend, readings log and service snapshot in the viewer's window, polling
// the simulated gas monitor over a pseudo-terminal on a real event loop.

#include "device/zelvo_modbus.h"
#include "modbus/exception_handler.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"
#include "support/csv_reader.h"
#include "support/temp_dir.h"
#include "ui/main_window.h"
#include "ui/recording_ui.h"
#ifdef ZELVO_WITH_CHARTS
#include "ui/trend_chart.h"
#include "ui/trend_panel.h"
#endif
#include "ui_fixtures.h"

#include <QAction>
#include <QClipboard>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#ifdef ZELVO_WITH_CHARTS
#include <QValueAxis>
#endif

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace zelvo::uitest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reading through istreambuf iterators returns the whole file byte for byte. A file that is
// missing or cannot be opened gives an empty string instead of throwing, so the WaitFor below can
// check a log that does not exist yet.
std::string ReadFile(const fs::path& Name)
{
    std::ifstream In(Name, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// Builds the main window with its settings file in a temporary folder, one 1920x1080 screen and no
// COM ports. Save-file questions are answered with Answer instead of a dialog. The fixture then
// keeps polling the demo line for the whole test.
class RecordingUi : public ::testing::Test {
protected:
    RecordingUi()
    {
        Folder = Temp.Path();
        Options.SettingsFile = (Folder / "ZelvoModbusViewer.dat").string();
        Options.Screens = [] { return std::vector<QRect>{{0, 0, 1920, 1080}}; };
        Options.ComPortProbe = [] { return std::vector<std::string>{}; };
        Window = std::make_unique<TfrmMain>(Options);
        Recording = Window->Recording;
        // Answer is read when each question comes, not when the lambda is made, so every test sets
        // Answer just before it triggers an action that asks.
        Recording->AskSaveFile = [this](const TSaveFileQuestion&) { return Answer; };
        Window->resize(1600, 1000);
        Window->show();
        // Polls the simulated monitor every 50 ms, as the viewer's timer would.
        Window->Session->Device().Start(mbpRTU, Line.Path(), TSimulatedGasMonitor::DefaultAddress);
        Window->Session->Connection().SetReceiveTimeout(1000);
        Window->Session->Connection().SetMaxRetries(1);
        Poller().SetInterval(50ms);
        Poller().StartPolling();
        // Tick is called every 10 ms with the current steady clock, which is much more often than
        // the 50 ms poll interval. The event loop that WaitFor and qWait turn is what drives the
        // polling.
        QObject::connect(&Ticker, &QTimer::timeout, [this] { Poller().Tick(std::chrono::steady_clock::now()); });
        Ticker.start(10);
    }
    // The ticker is stopped before the window goes because its lambda reaches the window through
    // Poller(). Resetting Window in the body frees it while Line and Temp, which are destroyed
    // only after the body, still exist.
    ~RecordingUi() override
    {
        Ticker.stop();
        Window.reset();
    }

    TPollService& Poller() { return *Window->Poll; }
    // Counts the samples in the recorder's trend, which grows by one with each poll result that
    // reaches it.
    size_t Readings() const { return Recording->Recorder().Trend().Size(); }
    bool WaitReadings(size_t Count) { return WaitFor([&] { return Readings() >= Count; }); }

    // text() returns a copy, so remove('&') only drops accelerator marks for the comparison:
    // "&File" matches "File". Returns null when no top-level menu has that title.
    QMenu* MenuOf(const QString& Title) const
    {
        for (QAction* Entry : Window->menuBar()->actions())
            if (Entry->menu() && Entry->text().remove('&') == Title)
                return Entry->menu();
        return nullptr;
    }

    TEnglishNumbers English;
    TDemoLine Line;
    TTempDir Temp;
    fs::path Folder;
    TMainWindowOptions Options;
    std::unique_ptr<TfrmMain> Window;
    TRecordingUi* Recording = nullptr;
    QString Answer;
    QTimer Ticker;
};

TEST_F(RecordingUi, MenusOfferTrendLogAndSnapshot)
{
    ASSERT_NE(MenuOf("File"), nullptr);
    ASSERT_NE(MenuOf("Device"), nullptr);
    ASSERT_NE(MenuOf("View"), nullptr);
    EXPECT_TRUE(MenuOf("File")->actions().contains(Recording->SaveSnapshotAction));
    EXPECT_EQ(Recording->CopyAsTextAction->text(), "Copy as text");
    EXPECT_TRUE(MenuOf("Device")->actions().contains(Recording->LogToFileAction));
#ifndef ZELVO_WITH_CHARTS
    // Without ZELVO_WITH_CHARTS the recording UI offers no trend action at all.
    EXPECT_EQ(Recording->TrendAction, nullptr) << "no trend without Qt Charts";
#else
    EXPECT_TRUE(MenuOf("View")->actions().contains(Recording->TrendAction));

    EXPECT_FALSE(Recording->TrendDock().isVisible());
    Recording->TrendAction->trigger();
    EXPECT_TRUE(Recording->TrendDock().isVisible());
    // The panel draws what polling brings.
    ASSERT_TRUE(WaitReadings(5));
    Recording->TrendPanel().Refresh();
    EXPECT_EQ(Recording->TrendPanel().Chart(0).ValueAxis().titleText(), "O2 [Vol %]");
#endif
    // Lets pending layout and paint events run before the window is grabbed. The picture is
    // written only when ZELVO_WINDOW_PICTURE names a path.
    QTest::qWait(100);
    const QImage Shot = Window->grab().toImage();
    EXPECT_FALSE(Shot.isNull());
    if (const QString Path = qEnvironmentVariable("ZELVO_WINDOW_PICTURE"); !Path.isEmpty()) {
        EXPECT_TRUE(Shot.save(Path));
    }
}

TEST_F(RecordingUi, LogsEachReadUntilUncheckedAndRefusesAnotherLog)
{
    const fs::path Log = Folder / "readings.csv";
    Answer = QString::fromStdString(Log.string());
    Recording->LogToFileAction->trigger();
    EXPECT_TRUE(Recording->LogToFileAction->isChecked());
    EXPECT_TRUE(Window->StatusText().startsWith("Logging to "));
    // Waits for the header row plus four data rows (1 + 4 = 5) in the log file.
    ASSERT_TRUE(WaitFor([&] { return ReadCsv(ReadFile(Log)).size() >= 1u + 4u; }));
    Recording->LogToFileAction->trigger();  // unchecked: stops
    EXPECT_FALSE(Recording->LogToFileAction->isChecked());
    const TCsvRows Rows = ReadCsv(ReadFile(Log));
    EXPECT_EQ(Rows[0][0], "Host time");
    // The device's read counter goes up line by line.
    for (size_t i = 2; i < Rows.size(); ++i)
        EXPECT_GT(std::stoi(Rows[i][2]), std::stoi(Rows[i - 1][2]));
    const size_t Logged = Rows.size();
    // Three more trend readings arrive after unchecking, yet the row count must stay the same.
    ASSERT_TRUE(WaitReadings(Readings() + 3));
    EXPECT_EQ(ReadCsv(ReadFile(Log)).size(), Logged);  // stopped means stopped

    const fs::path Other = Folder / "other.csv";
    // The file already has content. Choosing it must be refused, leave the action unchecked and
    // keep the bytes unchanged.
    std::ofstream(Other) << "a,b\n1,2\n";
    Answer = QString::fromStdString(Other.string());
    Recording->LogToFileAction->trigger();
    EXPECT_FALSE(Recording->LogToFileAction->isChecked());
    EXPECT_TRUE(Recording->LastMessage().endsWith("Choose another file.")) << Recording->LastMessage().toStdString();
    EXPECT_EQ(ReadFile(Other), "a,b\n1,2\n");
}

TEST_F(RecordingUi, ALogThatFailsIsShownOnceAndPollingGoesOn)
{
    const fs::path Log = Folder / "removed.csv";
    // StartLog is called directly, so no question is asked. Removing the file after two readings
    // makes the next log write fail.
    ASSERT_TRUE(Recording->StartLog(QString::fromStdString(Log.string())));
    ASSERT_TRUE(WaitReadings(Readings() + 2));
    fs::remove(Log);
    ASSERT_TRUE(WaitReadings(Readings() + 5));  // polling and the trend go on
    EXPECT_FALSE(Recording->LogToFileAction->isChecked());
    EXPECT_TRUE(Recording->LastMessage().startsWith("Logging stopped: the log file "));
    // Exactly one message box among the window's children shows the failure was reported once, not
    // once per later reading.
    EXPECT_EQ(Window->findChildren<QMessageBox*>().size(), 1);
    EXPECT_TRUE(Poller().Polling());
}

TEST_F(RecordingUi, SavesTheSnapshotAndCopiesItAsText)
{
    // Three readings first, so the snapshot's request counter can be expected to be at least 3.
    ASSERT_TRUE(WaitReadings(3));
    const fs::path File = Folder / "visit.json";
    Answer = QString::fromStdString(File.string());
    Recording->SaveSnapshotAction->trigger();
    const auto Snapshot = nlohmann::json::parse(ReadFile(File));
    EXPECT_EQ(Snapshot["link"]["port"], Line.Path());
    EXPECT_EQ(Snapshot["generation"], "Zelvo-Protokoll 1");
    EXPECT_EQ(Snapshot["registers"].size(), 100u);
    EXPECT_GE(Snapshot["counters"]["requests"].get<int>(), 3);
    EXPECT_EQ(Snapshot["freshness"]["state"], "live");
    EXPECT_FALSE(Snapshot["reading"].is_null());
    EXPECT_TRUE(Window->StatusText().startsWith("Service snapshot saved to "));

    Recording->CopyAsTextAction->trigger();
    const QString Text = QApplication::clipboard()->text();
    EXPECT_TRUE(Text.startsWith("snapshot: Zelvo Modbus service snapshot\n")) << Text.toStdString();
    EXPECT_TRUE(Text.contains("  port: " + QString::fromStdString(Line.Path()) + "\n"));

    // An error that reached the program's error display is the last error.
    rezidiz::HandleException(std::make_exception_ptr(std::runtime_error("Could not open serial port")));
    EXPECT_EQ(Recording->Snapshot().Snapshot()["lastError"], "Could not open serial port");

    // A folder that is not there: said, nothing written.
    EXPECT_FALSE(Recording->SaveSnapshot(QString::fromStdString((Folder / "none" / "x.json").string())));
    EXPECT_TRUE(Recording->LastMessage().startsWith("Could not save the service snapshot to "));
}

}  // namespace
}  // namespace zelvo::uitest
