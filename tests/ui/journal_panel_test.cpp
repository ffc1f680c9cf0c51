// The journal panel on a real store file: its filters and search, the CSV
// export, following what another program writes, and what it says without a
// usable file.

#include "journal_store.h"
#include "support/csv_reader.h"
#include "support/sqlite_shell.h"
#include "ui/journal_model.h"
#include "ui/journal_panel.h"
#include "ui/journal_source.h"
#include "ui_fixtures.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

namespace zelvo::uitest {
namespace {

// Newest first, as the panel lists them.
const std::vector<TJournalEvent> SiteEvents{
    JournalEvent(40 * DayMs, TJournalKind::Calibration, 3, 2, "passed", "span gas 50 ppm, \"fast\"", "A. Smith"),
    JournalEvent(10 * DayMs, TJournalKind::Relay, 3, std::nullopt, "on", "", "", 1),
    JournalEvent(3 * DayMs, TJournalKind::Sensor, 3, 2, "Thermocouple break", "was OK"),
    JournalEvent(2 * HourMs, TJournalKind::BumpTest, 5, 1, "failed", "no alarm at 50 ppm", "B. Jones"),
    JournalEvent(1 * HourMs, TJournalKind::Link, std::nullopt, std::nullopt, "lost", "100% of replies gone"),
};

// Each test gets a fresh temporary folder with Path naming site.db in it; a test may point Path at
// another file before calling Open, which builds a new source and panel on it.
class JournalPanelTest : public ::testing::Test {
protected:
    // Dir is declared before Path, so the folder exists when Path is built from it.
    JournalPanelTest() : Path(Dir.File("site.db")) {}

    // The panel on the store at Path, at JournalNowMs.
    void Open()
    {
        // The source comes first because the panel takes it by reference; Source is declared
        // before Panel, so the panel is also destroyed before its source.
        Source = std::make_unique<TJournalSource>(Path);
        // The source's clock is pinned to the same now the events were dated from, so ranges such
        // as the last 24 hours cut at exact places.
        Source->SetClock([] { return JournalNowMs; });
        Panel = std::make_unique<TJournalPanel>(*Source);
        Panel->resize(1200, 500);
        // Reload starts reading the list; Read then waits until it has finished.
        Panel->Reload();
        Read();
    }
    // Waits for the list being read on the panel's thread.
    void Read() const { ASSERT_TRUE(WaitFor([&] { return !Panel->Reading(); })); }
    // The states in SiteEvents all differ, so this list of states, in the model's row order, names
    // each listed event and its place.
    std::vector<std::string> Listed() const
    {
        std::vector<std::string> States;
        for (const TJournalEvent& Event : Panel->Model().Events())
            States.push_back(Event.State);
        return States;
    }

    TTempDir Dir;
    std::string Path;
    std::unique_ptr<TJournalSource> Source;
    std::unique_ptr<TJournalPanel> Panel;
};

// Choose sets some filters on a panel whose filters are all cleared, and States gives the rows
// expected, newest first.
struct TFilterCase {
    const char* Name;
    std::function<void(TJournalPanel&)> Choose;
    std::vector<std::string> States;
};

// Sets the edit to AgoMs before the pinned now; for example, 11 * DayMs gives the moment eleven
// days ago.
void At(QDateTimeEdit& Edit, int64_t AgoMs)
{
    Edit.setDateTime(QDateTime::fromMSecsSinceEpoch(JournalNowMs - AgoMs));
}

TEST_F(JournalPanelTest, FiltersAndSearchSelectTheRightRowsNewestFirst)
{
    StoreEvents(Path, SiteEvents);
    Open();
    using P = TJournalPanel;
    // Expected rows traced from SiteEvents: the last 7 days keep the events 1 hour, 2 hours and 3
    // days old but drop those 10 and 40 days old; from 11 to 2 days ago keeps only the 10 and 3
    // day events; sensor index 2 keeps the two sensor 2 events, not the bump test on sensor 1;
    // "100%" matches only the link event's detail, so % is taken literally; the quoted text in the
    // last case is in no event, so nothing is listed.
    const TFilterCase Cases[] = {
        {"everything", [](P&) {}, {"lost", "failed", "Thermocouple break", "on", "passed"}},
        {"address 3", [](P& Panel) { Panel.AddressFilter().setValue(3); }, {"Thermocouple break", "on", "passed"}},
        {"sensor 2", [](P& Panel) { Panel.SensorFilter().setCurrentIndex(2); }, {"Thermocouple break", "passed"}},
        {"bump tests and calibrations", [](P& Panel) { Panel.KindFilter().setCurrentIndex(P::kcMaintenance); },
         {"failed", "passed"}},
        {"relay", [](P& Panel) { Panel.KindFilter().setCurrentText("relay"); }, {"on"}},
        {"last 24 hours", [](P& Panel) { Panel.RangeFilter().setCurrentIndex(P::rgLastDay); }, {"lost", "failed"}},
        {"last 7 days", [](P& Panel) { Panel.RangeFilter().setCurrentIndex(P::rgLastWeek); },
         {"lost", "failed", "Thermocouple break"}},
        {"last 30 days", [](P& Panel) { Panel.RangeFilter().setCurrentIndex(P::rgLastMonth); },
         {"lost", "failed", "Thermocouple break", "on"}},
        {"from 11 days to 2 days ago",
         [](P& Panel) {
             Panel.RangeFilter().setCurrentIndex(P::rgBetween);
             At(Panel.FromEdit(), 11 * DayMs);
             At(Panel.ToEdit(), 2 * DayMs);
         },
         {"Thermocouple break", "on"}},
        {"search finds the person, any case", [](P& Panel) { Panel.SearchEdit().setText("smith"); }, {"passed"}},
        {"search takes % as text", [](P& Panel) { Panel.SearchEdit().setText("100%"); }, {"lost"}},
        {"search in the detail within address and sensor",
         [](P& Panel) {
             Panel.AddressFilter().setValue(3);
             Panel.SensorFilter().setCurrentIndex(2);
             Panel.SearchEdit().setText("was ok");
         },
         {"Thermocouple break"}},
        {"nothing matches", [](P& Panel) { Panel.SearchEdit().setText("'; DROP TABLE journal; --"); }, {}},
    };
    for (const TFilterCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Every filter goes back to its widest setting before each case, so no case inherits the
        // previous one's choices.
        Panel->AddressFilter().setValue(0);
        Panel->SensorFilter().setCurrentIndex(0);
        Panel->KindFilter().setCurrentIndex(P::kcAll);
        Panel->RangeFilter().setCurrentIndex(P::rgAll);
        Panel->SearchEdit().clear();
        Case.Choose(*Panel);
        // The search waits for typing to pause, then reads again by itself.
        EXPECT_TRUE(WaitFor([&] { return Listed() == Case.States; }, 3000)) << testing::PrintToString(Listed());
        // One row gives "1 event"; any other count, including the empty result, gives "N events",
        // for example "0 events".
        EXPECT_EQ(Panel->StateText(), Case.States.size() == 1 ? QString("1 event")
                                                               : QString("%1 events").arg(Case.States.size()));
    }
    // The last case leaves the range at everything, so the from and to dates must be hidden.
    EXPECT_TRUE(Panel->FromEdit().isVisibleTo(Panel.get()) == false) << "the dates show only for from - to";

    // What a row says: the line has no address, sensors count from 1.
    Panel->SearchEdit().clear();
    // Clearing the search starts a new read, so the test waits until all five events are back
    // before checking cells.
    ASSERT_TRUE(WaitFor([&] { return Listed().size() == SiteEvents.size(); }));
    const auto Cell = [&](int Row, int Column) { return Panel->Model().index(Row, Column).data().toString(); };
    // Row 0 is the link event, which has no address.
    EXPECT_EQ(Cell(0, TJournalModel::colAddress), "line");
    // Row 1 is the bump test stored with sensor 1.
    EXPECT_EQ(Cell(1, TJournalModel::colKind), "bump-test");
    EXPECT_EQ(Cell(1, TJournalModel::colSensor), "1");
    EXPECT_EQ(Cell(1, TJournalModel::colPerson), "B. Jones");
    // Row 3 is the relay event, stored with relay 1.
    EXPECT_EQ(Cell(3, TJournalModel::colRelay), "1");
    // Row 4 is the oldest event, SiteEvents[0], whose time is shown as local time to the second.
    EXPECT_EQ(Cell(4, TJournalModel::colTime),
              QDateTime::fromMSecsSinceEpoch(SiteEvents[0].TimeMs).toString("yyyy-MM-dd HH:mm:ss"));

    // Screenshots are taken only when the variable names a file, and the -800 file sits beside it.
    if (const QString Shot = qEnvironmentVariable("ZELVO_JOURNAL_PANEL_SCREENSHOT"); !Shot.isEmpty()) {
        Panel->show();
        Panel->Table().selectRow(1);
        Panel->grab().save(Shot);
        // A panel PC's width, with the widest filters: from - to.
        Panel->RangeFilter().setCurrentIndex(P::rgBetween);
        // Changing the range starts a new read, which must finish before the grab.
        Read();
        Panel->resize(800, 300);
        Panel->grab().save(QString(Shot).replace(".png", "-800.png"));
    }
}

TEST_F(JournalPanelTest, ExportsWhatIsListedAsTheToolsCsv)
{
    StoreEvents(Path, SiteEvents);
    Open();
    // Address 3 leaves three events: the thermocouple break, the relay switching on and the
    // calibration.
    Panel->AddressFilter().setValue(3);
    Read();
    ASSERT_EQ(Panel->Model().rowCount(), 3);
    const std::string Csv = Dir.File("chosen");
    TSaveFileQuestion Asked;
    // Replaces the save dialog: the question is kept for checking, and the chosen path is returned
    // as the answer.
    Panel->AskSaveFile = [&](const TSaveFileQuestion& Question) {
        Asked = Question;
        return QString::fromStdString(Csv);
    };
    // The file is read straight after the click, so the export must be written by the time click
    // returns.
    Panel->ExportButton().click();
    EXPECT_EQ(Asked.Stem, "zelvo-journal");
    EXPECT_TRUE(Asked.Filters.front().contains("*.csv"));

    const std::string Text = ReadTextFile(Csv);
    // A field holding a comma or quotes is enclosed in quotes, and each quote inside it is
    // doubled.
    EXPECT_NE(Text.find("\"span gas 50 ppm, \"\"fast\"\"\""), std::string::npos) << Text;
    EXPECT_NE(Text.find("\r\n"), std::string::npos) << "RFC 4180 line ends";
    const TCsvRows Rows = ReadCsv(Text);
    // One header row plus the three listed events.
    ASSERT_EQ(Rows.size(), 4u) << Text;
    EXPECT_EQ(Rows[0], (std::vector<std::string>{"Time", "Address", "Sensor", "Relay", "Kind", "State", "Detail",
                                                 "Person"}));
    // Drops the time column, which is checked separately at the end.
    const auto Fields = [](const std::vector<std::string>& Row) { return std::vector(Row.begin() + 1, Row.end()); };
    // A missing relay or person is written as an empty field.
    EXPECT_EQ(Fields(Rows[1]), (std::vector<std::string>{"3", "2", "", "sensor", "Thermocouple break", "was OK", ""}));
    EXPECT_EQ(Fields(Rows[2]), (std::vector<std::string>{"3", "", "1", "relay", "on", "", ""}));
    EXPECT_EQ(Fields(Rows[3]), (std::vector<std::string>{"3", "2", "", "calibration", "passed",
                                                        "span gas 50 ppm, \"fast\"", "A. Smith"}));
    // Local time with the zone's offset, to the millisecond.
    const QDateTime Calibrated = QDateTime::fromMSecsSinceEpoch(SiteEvents[0].TimeMs);
    // The zone offset in minutes; for example, an offset of -330 gives "-05:30" and 90 gives
    // "+01:30".
    const int Offset = Calibrated.offsetFromUtc() / 60;
    const QString Zone = QString("%1%2:%3")
                             .arg(Offset < 0 ? '-' : '+')
                             .arg(std::abs(Offset) / 60, 2, 10, QChar('0'))
                             .arg(std::abs(Offset) % 60, 2, 10, QChar('0'));
    // Rows[3] is the calibration, the oldest of the three rows.
    EXPECT_EQ(Rows[3][0], (Calibrated.toString("yyyy-MM-ddTHH:mm:ss.zzz") + Zone).toStdString());
}

TEST_F(JournalPanelTest, FollowsWhatAnotherProgramWritesInTimeOrderAndKeepsTheSelection)
{
    // Only the events 40 days and 2 hours old, so the calibration is in row 1.
    StoreEvents(Path, {SiteEvents[0], SiteEvents[3]});
    Open();
    Panel->show();
    Panel->Table().selectRow(1);
    // The selected row's sensor is address 3, sensor 2: the calibration's.
    ASSERT_EQ(Panel->SelectedSensor(), (std::pair<uint8_t, uint8_t>{3, 2}));
    // A tool on the same file, while the panel is open, adds an event dated
    // between the two: the panel's own looks find it.
    StoreEvents(Path, {SiteEvents[1]});
    // The relay event, 10 days old, lands between the two stored events; the panel has up to three
    // look periods to find it without being told.
    EXPECT_TRUE(WaitFor([&] { return Listed() == std::vector<std::string>{"failed", "on", "passed"}; },
                        3 * TJournalSource::LookEveryMs))
        << testing::PrintToString(Listed());
    // The calibration has moved from row 1 to row 2, and the selection moves with it.
    EXPECT_EQ(Panel->Table().currentIndex().row(), 2) << "the same event stays selected";
    EXPECT_EQ(Panel->StateText(), "3 events");

    // Hidden, it reads nothing; shown again, it lists what came meanwhile.
    Panel->hide();
    StoreEvents(Path, {SiteEvents[4]});
    // Look is called directly so that the source sees the new event while the panel is hidden.
    Source->Look();
    Panel->show();
    Read();
    EXPECT_EQ(Listed(), (std::vector<std::string>{"lost", "failed", "on", "passed"}));
}

struct TFileCase {
    const char* Name;
    std::function<void(const std::string& Path)> Make;
    const char* Says;
};

TEST_F(JournalPanelTest, SaysWhyThereIsNoJournalAndLeavesTheFileAsItWas)
{
    // Three refused files: 4096 bytes that are not a database, a database with only an unrelated
    // table, and one whose user_version of 9 makes the source report it as newer than it knows.
    const TFileCase Cases[] = {
        {"no database", [](const std::string& File) { WriteTextFile(File, std::string(4096, 'x')); },
         "not a database"},
        {"another program's database",
         [](const std::string& File) {
             ASSERT_EQ(testsupport::RunSqlite(File, "CREATE TABLE invoices(id INTEGER);").ExitCode, 0);
         },
         "another program's database"},
        {"a newer schema",
         [](const std::string& File) {
             ASSERT_EQ(testsupport::RunSqlite(File, "PRAGMA application_id = 1514952271; PRAGMA user_version = 9;")
                           .ExitCode,
                       0);
         },
         "newer than this program knows"},
    };
    for (const TFileCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Each case gets its own file, named after the case.
        Path = Dir.File(std::string(Case.Name) + ".db");
        Case.Make(Path);
        // The raw bytes are kept so the test can check that opening the file changed nothing in
        // it.
        const std::string Before = ReadTextFile(Path);
        Open();
        EXPECT_EQ(Source->State(), TJournalSource::TState::Refused);
        EXPECT_EQ(Panel->Model().rowCount(), 0);
        EXPECT_FALSE(Panel->ExportButton().isEnabled());
        const std::string Said = Panel->StateText().toStdString();
        // The message names the refused file's path, followed by the case's reason.
        EXPECT_NE(Said.find("Cannot use the store " + Path), std::string::npos) << Said;
        EXPECT_NE(Said.find(Case.Says), std::string::npos) << Said;
        EXPECT_EQ(ReadTextFile(Path), Before) << "the file is left as it was";
    }
}

TEST_F(JournalPanelTest, SaysThatNoFileIsThereYetAndTakesItUpWhenItAppears)
{
    Open();
    EXPECT_EQ(Source->State(), TJournalSource::TState::NoFile);
    const std::string Said = Panel->StateText().toStdString();
    // The message gives the missing path and points to recording a bump test.
    for (const std::string& Words : {"No store file yet: " + Path + " does not exist", std::string("Record bump test")})
        EXPECT_NE(Said.find(Words), std::string::npos) << Said;
    // Opening a missing store must not create it.
    EXPECT_FALSE(std::filesystem::exists(Path)) << "looking makes no file";
    StoreEvents(Path, {SiteEvents[4]});
    // Look makes the source take up the new file at once, without waiting for its own timer.
    Source->Look();
    EXPECT_EQ(Source->State(), TJournalSource::TState::Open);
    Read();
    EXPECT_EQ(Listed(), std::vector<std::string>{"lost"});
    EXPECT_EQ(Panel->StateText(), "1 event");
}

}  // namespace
}  // namespace zelvo::uitest
