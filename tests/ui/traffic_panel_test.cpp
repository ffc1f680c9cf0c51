// The traffic panel over a real event loop: rows in batches with the line cap
// dropping the oldest, pause and catch-up, the errors filter, copying and
// saving what is shown, and a picture of it filled by real exchanges with the
// simulated gas monitor.

#include "ui/traffic_model.h"
#include "ui/traffic_panel.h"

#include "modbus/client.h"
#include "modbus/connection.h"
#include "modbus/frame_hex.h"
#include "sim/simulated_gas_monitor.h"
#include "traffic/traffic_format.h"
#include "traffic/traffic_recorder.h"
#include "ui_fixtures.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QScrollBar>
#include <QFile>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo {
namespace {

using rezidiz::test::Hex;

// Appends Count records with the same 8-byte request frame and the given outcome; the tests see
// sequence numbers start at 0 and rise by one for each append.
void AppendFrames(TTrafficRing& Ring, int Count, TTrafficOutcome Outcome = toFrame)
{
    for (int i = 0; i < Count; ++i) {
        TTrafficRecord Record;
        Record.Wire = Hex("03 03 00 00 00 64 45 C5");
        Record.Outcome = Outcome;
        Ring.Append(std::move(Record));
    }
}

// Lists the sequence number of each model row, top to bottom.
std::vector<uint64_t> ModelSequences(const TTrafficModel& Model)
{
    std::vector<uint64_t> Result;
    for (int Row = 0; Row < Model.rowCount(); ++Row)
        Result.push_back(Model.Record(Row).Sequence);
    return Result;
}

// With a cap of 5, three records (0 to 2) then four (3 to 6) make seven, so the two oldest go and
// 2 to 6 stay; each catch-up inserts once, and the two dropped rows come out in one removal.
TEST(TrafficModel, AppendsInOneBatchAndDropsTheOldestBeyondTheCap)
{
    TTrafficRing Ring(1000);
    TTrafficModel Model(Ring);
    Model.SetCapacity(5);
    QSignalSpy Inserted(&Model, &QAbstractItemModel::rowsInserted);
    QSignalSpy Removed(&Model, &QAbstractItemModel::rowsRemoved);

    AppendFrames(Ring, 3);
    EXPECT_EQ(Model.CatchUp(), 3);
    AppendFrames(Ring, 4);
    EXPECT_EQ(Model.CatchUp(), 4);
    EXPECT_EQ(ModelSequences(Model), (std::vector<uint64_t>{2, 3, 4, 5, 6}));
    EXPECT_EQ(Inserted.count(), 2);
    EXPECT_EQ(Removed.count(), 1);

    // More than the cap at once: only the newest are taken.
    AppendFrames(Ring, 12);
    EXPECT_EQ(Model.CatchUp(), 5);
    EXPECT_EQ(ModelSequences(Model), (std::vector<uint64_t>{14, 15, 16, 17, 18}));
    EXPECT_EQ(Model.CatchUp(), 0);
}

// A ring of four keeps only its last four records, so catching up after the pause can only see
// what survived.
TEST(TrafficModel, PausedTakesNothingThenCatchesUpWithWhatTheRingKept)
{
    TTrafficRing Ring(4);
    TTrafficModel Model(Ring);
    AppendFrames(Ring, 2);
    Model.CatchUp();
    Model.SetPaused(true);
    AppendFrames(Ring, 6);  // the ring drops four of them meanwhile
    EXPECT_EQ(Model.CatchUp(), 0);
    EXPECT_EQ(ModelSequences(Model), (std::vector<uint64_t>{0, 1}));
    Model.SetPaused(false);
    // After unpausing, the model holds just 4 to 7: the rows 0 and 1 taken before the pause are
    // gone too.
    Model.CatchUp();
    EXPECT_EQ(ModelSequences(Model), (std::vector<uint64_t>{4, 5, 6, 7}));

    // Clear drops the rows without taking the ring's old records again; only records appended
    // later appear.
    Model.Clear();
    EXPECT_EQ(Model.rowCount(), 0);
    EXPECT_EQ(Model.CatchUp(), 0);
    AppendFrames(Ring, 1);
    EXPECT_EQ(Model.CatchUp(), 1);
}

// The MBAP column stays hidden until a record carrying an MBAP header arrives.
TEST(TrafficPanel, TheMbapColumnAppearsWithTheFirstFrameFromATcpLine)
{
    TTrafficRing Ring;
    TTrafficPanel Panel(Ring);
    AppendFrames(Ring, 1);
    Panel.CatchUp();
    EXPECT_TRUE(Panel.View()->isColumnHidden(tcMbap));
    TTrafficRecord Record;
    Record.Wire = {0x03, 0x03, 0x00, 0x00, 0x00, 0x64, 0x45, 0xC5};
    Record.Mbap = rezidiz::TMbapHeader{7, 0, 6, 3};
    Ring.Append(std::move(Record));
    Panel.CatchUp();
    EXPECT_FALSE(Panel.View()->isColumnHidden(tcMbap));
    // The second record is row 1; of its header values, only the transaction 7 and the unit 3
    // appear in the text.
    EXPECT_EQ(Panel.View()->model()->index(1, tcMbap).data().toString(), QStringLiteral("transaction 7, unit 3"));
}

TEST(TrafficPanel, FiltersErrorsCopiesAndSavesWhatIsShown)
{
    TTrafficRing Ring;
    TTrafficPanel Panel(Ring);
    EXPECT_EQ(Panel.LineCap(), 10000u);
    AppendFrames(Ring, 2);
    // Of the five outcomes, only the timeout and the bad check count as errors, which the filter
    // below shows.
    AppendFrames(Ring, 1, toTimeout);
    AppendFrames(Ring, 1, toReply);
    AppendFrames(Ring, 1, toBadCheck);
    Panel.CatchUp();
    EXPECT_EQ(Panel.View()->model()->rowCount(), 5);

    Panel.ErrorsOnlyAction()->setChecked(true);
    ASSERT_EQ(Panel.View()->model()->rowCount(), 2);
    Panel.View()->selectAll();
    const QStringList Copied = Panel.SelectedText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(Copied.size(), 2);
    EXPECT_TRUE(Copied[0].endsWith(QStringLiteral("timeout (no reply)"))) << Copied[0].toStdString();
    EXPECT_TRUE(Copied[1].contains(QStringLiteral("CRC error"))) << Copied[1].toStdString();
    // Raw bytes are left out of the copied text until the raw-bytes action is checked, which also
    // shows the raw column.
    EXPECT_FALSE(Copied[1].contains(QStringLiteral("raw")));
    Panel.RawBytesAction()->setChecked(true);
    EXPECT_TRUE(Panel.SelectedText().contains(QStringLiteral("raw 03 03 00 00 00 64 45 C5")));
    EXPECT_FALSE(Panel.View()->isColumnHidden(tcRaw));

    QTemporaryDir Dir;
    const QString Csv = Dir.filePath(QStringLiteral("traffic.csv"));
    // The CSV holds only the rows the filter shows: a header line and the two errors.
    Panel.SaveCsv(Csv);
    QFile File(Csv);
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    const QStringList Lines = QString::fromUtf8(File.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(Lines.size(), 3);  // header and the two errors
    EXPECT_TRUE(Lines[0].startsWith(QStringLiteral("Time,Dir,Address,Function,Data")));
    // The timeout line ends with its outcome, an empty field, and then the raw bytes.
    EXPECT_TRUE(Lines[1].endsWith(QStringLiteral(",timeout (no reply),,03 03 00 00 00 64 45 C5")))
        << Lines[1].toStdString();

    Panel.ErrorsOnlyAction()->setChecked(false);
    const QString Text = Dir.filePath(QStringLiteral("traffic.txt"));
    // With the filter off again, the text file gets all five rows, one newline each.
    Panel.SaveText(Text);
    QFile TextFile(Text);
    ASSERT_TRUE(TextFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(TextFile.readAll()).count(QLatin1Char('\n')), 5);

    // A path inside a folder that does not exist makes saving throw.
    EXPECT_THROW(Panel.SaveCsv(Dir.filePath(QStringLiteral("missing/traffic.csv"))), std::runtime_error);

    // The cap is the ring's too.
    Panel.SetLineCap(100);
    EXPECT_EQ(Ring.Capacity(), 100u);
}

// The list follows new rows unless the user scrolled up, also when another
// panel opened beside it made it smaller.
TEST(TrafficPanel, FollowsNewRowsUnlessTheUserScrolledUp)
{
    // The panel is docked in a real window so that the scroll bar gets a real height.
    TTrafficRing Ring;
    QMainWindow Window;
    auto* Panel = new TTrafficPanel(Ring, &Window);
    Window.addDockWidget(Qt::BottomDockWidgetArea, Panel);
    Window.setCentralWidget(new QWidget(&Window));
    Window.resize(1200, 800);
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QScrollBar* Bar = Panel->View()->verticalScrollBar();
    // A maximum above zero makes sure the list really scrolls before being at the end counts as
    // following.
    const auto AtEnd = [Bar] { return Bar->maximum() > 0 && Bar->value() == Bar->maximum(); };
    AppendFrames(Ring, 200);
    Panel->CatchUp();
    ASSERT_TRUE(uitest::WaitFor(AtEnd, 1000));

    // Another dock beside it takes half its room.
    auto* Beside = new QDockWidget(QStringLiteral("Beside"), &Window);
    Beside->setWidget(new QWidget(Beside));
    Beside->setMinimumHeight(300);
    Window.addDockWidget(Qt::BottomDockWidgetArea, Beside);
    // The second dock, at least 300 high, shrinks the panel; following must still hold after that
    // resize.
    Window.splitDockWidget(Panel, Beside, Qt::Vertical);
    QTest::qWait(50);
    AppendFrames(Ring, 20);
    Panel->CatchUp();
    EXPECT_TRUE(uitest::WaitFor(AtEnd, 1000)) << Bar->value() << " of " << Bar->maximum();
    EXPECT_TRUE(Panel->Following());

    // Scrolled up by the user: the rows stay where they are.
    Bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int Kept = Bar->value();
    AppendFrames(Ring, 20);
    Panel->CatchUp();
    QTest::qWait(50);
    EXPECT_EQ(Bar->value(), Kept);
    EXPECT_FALSE(Panel->Following());
    // Back at the end, it follows again.
    Bar->triggerAction(QAbstractSlider::SliderToMaximum);
    AppendFrames(Ring, 20);
    Panel->CatchUp();
    EXPECT_TRUE(uitest::WaitFor(AtEnd, 1000));
}

// Real reads against the simulated monitor, each under a different fault, fill the panel through
// the recorder.
TEST(TrafficPanel, ShowsRealExchangesWithTheSimulatedMonitor)
{
    using namespace rezidiz;
    TSimulatedGasMonitor Monitor;
    TModbusConnection Line;
    Line.SetPort(Monitor.StartOnPseudoTerminal());
    // A 150 ms timeout with two retries keeps the silent fault quick enough for the wait below.
    Line.SetReceiveTimeout(150);
    Line.SetMinimumSilentInterval(10);
    Line.SetMaxRetries(2);
    TTrafficRing Ring;
    TTrafficRecorder Recorder(Ring);
    // Each frame on the line goes to the recorder with the line's transmission and connection
    // modes.
    Line.OnFrameRecord = [&](TModbusConnection* Sender, const TFrameRecord& Frame) {
        Recorder.Record(Frame, Sender->TransmissionMode(), Sender->ConnectionMode());
    };
    Line.Open();
    TModbusClient Client;
    Client.SetConnection(&Line);
    Client.SetServerAddress(TSimulatedGasMonitor::DefaultAddress);
    int Done = 0;
    // Each finished transaction is passed to the recorder and counted, and the loop waits on that
    // count.
    Client.OnTransactionProcessed = [&](TModbusClient*, const TTransactionInfo& Info, uint8_t, bool) {
        Recorder.TransactionProcessed(Info);
        ++Done;
    };
    QMainWindow Window;
    auto* Panel = new TTrafficPanel(Ring, &Window);
    Window.addDockWidget(Qt::BottomDockWidgetArea, Panel);
    Window.setCentralWidget(new QWidget(&Window));
    Window.resize(1500, 420);
    Window.show();
    int Expected = 0;
    // Each read waits for its own transaction to finish before the next fault is set, so one
    // read's frames do not mix with the next one's.
    for (const char* Fault : {"none", "bad-crc", "none", "exception:2", "silent", "wrong-address", "none"}) {
        Monitor.SetFault(*ParseSimulatedFault(Fault));
        Client.ReadHoldingRegisters(0, 10);
        ++Expected;
        ASSERT_TRUE(uitest::WaitFor([&] { return Done == Expected; }));
    }
    Panel->View()->selectRow(3);
    Panel->CatchUp();
    // Fourteen is two rows for each of the seven reads; the check is only a lower bound.
    EXPECT_GE(Panel->View()->model()->rowCount(), 14);
    if (const QString Shot = qEnvironmentVariable("ZELVO_TRAFFIC_SCREENSHOT"); !Shot.isEmpty())
        Window.grab().save(Shot);
}

}  // namespace
}  // namespace zelvo
