// Save dialogs on a real event loop: the dated name they offer, the chosen
// filter's suffix added to a name typed without one, and the traffic panel
// saving through one.

#include "ui/save_file_dialog.h"
#include "ui/traffic_panel.h"
#include "ui_fixtures.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace zelvo::uitest {
namespace {

const QString Csv = QStringLiteral("CSV files (*.csv)");
const QString Text = QStringLiteral("Text files (*.txt)");
const QString All = QStringLiteral("All files (*)");

// Runs Answer on the file dialog as soon as it shows, while Ask waits for it.
template <typename TAsk>
auto Answering(const std::function<void(QFileDialog&)>& Answer, TAsk Ask)
{
    QTimer Look;
    Look.setInterval(20);
    QObject::connect(&Look, &QTimer::timeout, [&] {
        if (auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            Look.stop();
            Answer(*Dialog);
        }
    });
    Look.start();
    return Ask();
}

// Types Path into the name field and presses Save, as a user does. The
// dialog's selectFile() leaves a focused name field alone.
void TypeAndSave(QFileDialog& Dialog, const QString& Path)
{
    auto* Name = Dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(Name, nullptr);
    Name->setText(Path);
    static_cast<QDialog&>(Dialog).accept();  // QFileDialog hides it
}

TEST(SaveFileDialog, SuffixesOfFiltersAndDatedNames)
{
    EXPECT_EQ(FilterSuffix(Csv), "csv");
    EXPECT_EQ(FilterSuffix(QStringLiteral("JSON files (*.json)")), "json");
    EXPECT_EQ(FilterSuffix(All), "");
    EXPECT_EQ(FilterSuffix(QStringLiteral("Logs (*.csv *.txt)")), "");
    struct TCase {
        QString Typed, Filter, Saved;
    };
    for (const TCase& Case : {TCase{"/tmp/traffic", Csv, "/tmp/traffic.csv"}, TCase{"/tmp/traffic", Text, "/tmp/traffic.txt"},
                              TCase{"/tmp/traffic.csv", Text, "/tmp/traffic.csv"},
                              TCase{"/tmp/readings.old", Csv, "/tmp/readings.old"},
                              TCase{"/tmp/traffic", All, "/tmp/traffic"}, TCase{"", Csv, ""}})
        EXPECT_EQ(WithFilterSuffix(Case.Typed, Case.Filter), Case.Saved) << Case.Typed.toStdString();
    const QDateTime When(QDate(2026, 12, 17), QTime(21, 30, 5));
    EXPECT_EQ(DatedFileName(QStringLiteral("zelvo-traffic"), When), "zelvo-traffic-2026-12-17-213005");
    EXPECT_EQ(DatedFileName(QStringLiteral("zelvo-readings"), When, false), "zelvo-readings-2026-12-17");
}

TEST(SaveFileDialog, OffersADatedNameAndAddsTheChosenFiltersSuffix)
{
    QTemporaryDir Dir;
    const TSaveFileQuestion Question{QStringLiteral("Save traffic"), {Csv, Text}, QStringLiteral("zelvo-traffic")};
    QString Offered;
    const TSaveFileChoice Typed = Answering(
        [&](QFileDialog& Dialog) {
            Offered = QFileInfo(Dialog.selectedFiles().value(0)).fileName();
            TypeAndSave(Dialog, Dir.filePath(QStringLiteral("traffic")));
        },
        [&] { return AskSaveFile(nullptr, Question); });
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^zelvo-traffic-\\d{4}-\\d\\d-\\d\\d-\\d{6}\\.csv$"))
                    .match(Offered)
                    .hasMatch())
        << Offered.toStdString();
    EXPECT_EQ(Typed.Path, Dir.filePath(QStringLiteral("traffic.csv")));
    EXPECT_EQ(Typed.Filter, Csv);

    const TSaveFileChoice Cancelled =
        Answering([](QFileDialog& Dialog) { Dialog.reject(); }, [&] { return AskSaveFile(nullptr, Question); });
    EXPECT_TRUE(Cancelled.Path.isEmpty());
}

TEST(SaveFileDialog, TrafficSavedUnderANameWithoutSuffixBecomesACsvFile)
{
    QTemporaryDir Dir;
    TTrafficRing Ring;
    TTrafficRecord Record;
    Record.Wire = {0x03, 0x03, 0x00, 0x00, 0x00, 0x64, 0x45, 0xC5};
    Ring.Append(std::move(Record));
    TTrafficPanel Panel(Ring);
    Panel.CatchUp();
    // The dialog belongs to the panel, so the panel is on screen as in use.
    Panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Panel));
    Answering(
        [&](QFileDialog& Dialog) { TypeAndSave(Dialog, Dir.filePath(QStringLiteral("traffic"))); },
        [&] {
            Panel.SaveAction()->trigger();
            return 0;
        });
    QFile Saved(Dir.filePath(QStringLiteral("traffic.csv")));
    ASSERT_TRUE(Saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(Saved.readAll().startsWith("Time,Dir,"));
}

}  // namespace
}  // namespace zelvo::uitest
