/*
 * Dock showing the traffic list: a tool bar, and a table over an errors filter over a
 * TTrafficModel. A timer calls CatchUp every RefreshMilliseconds; CatchUp pulls new records,
 * scrolls to the end while following, and reveals the MBAP column once any MBAP row arrives. The
 * line cap box sets the capacity of both the ring and the model. Copy and save collect the shown
 * rows by mapping filter rows back to model rows, then format them with the traffic_format
 * writers.
 */
#include "ui/traffic_panel.h"

#include "traffic/traffic_format.h"
#include "ui/handled_call.h"
#include "ui/save_file_dialog.h"
#include "ui/tool_bar_focus.h"
#include "ui/traffic_model.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <fstream>
#include <set>
#include <stdexcept>

namespace zelvo {

namespace {

// Bounds both the spin box and every value SetLineCap accepts.
constexpr int MinLineCap = 100;
constexpr int MaxLineCap = 1000000;
// Save compares the chosen filter with these strings, so they must match what AskSaveFile returns.
const QString CsvFilter = QStringLiteral("CSV files (*.csv)");
const QString TextFilter = QStringLiteral("Text files (*.txt)");

// Rows with errors: anything but plain frames and normal replies.
class TErrorsFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // Changing ErrorsOnly takes effect only after Refilter.
    bool ErrorsOnly = false;
    void Refilter() { invalidateRowsFilter(); }

protected:
    bool filterAcceptsRow(int Row, const QModelIndex&) const override
    {
        // Row is a source row. The cast relies on the source model being the TTrafficModel set in
        // the constructor.
        return !ErrorsOnly || IsError(static_cast<const TTrafficModel*>(sourceModel())->Record(Row).Outcome);
    }
};

// Write runs only if the file opened. Closing before the check makes failures while flushing count
// too: a failed open, write or close throws runtime_error naming the file.
void WriteFile(const QString& FileName, const std::function<void(std::ostream&)>& Write)
{
    std::ofstream Out(FileName.toStdString(), std::ios::binary | std::ios::trunc);
    if (Out)
        Write(Out);
    Out.close();
    if (!Out)
        throw std::runtime_error("Could not write \"" + FileName.toStdString() + "\"");
}

}  // namespace

TTrafficPanel::TTrafficPanel(TTrafficRing& Ring, QWidget* Parent)
    : QDockWidget(QStringLiteral("Traffic"), Parent), FRing(Ring)
{
    setObjectName(QStringLiteral("TrafficPanel"));
    FModel = new TTrafficModel(Ring, this);
    auto* Filter = new TErrorsFilter(this);
    Filter->setSourceModel(FModel);
    FFilter = Filter;

    auto* Body = new QWidget(this);
    auto* Layout = new QVBoxLayout(Body);
    Layout->setContentsMargins(2, 2, 2, 2);
    Layout->setSpacing(2);

    auto* Tools = new QToolBar(Body);
    Tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    FPause = Tools->addAction(QStringLiteral("&Pause"));
    FPause->setCheckable(true);
    FPause->setToolTip(QStringLiteral("Stop adding rows; capture goes on and the list catches up on resume"));
    FClear = Tools->addAction(QStringLiteral("C&lear"));
    FErrorsOnly = Tools->addAction(QStringLiteral("&Errors only"));
    FErrorsOnly->setCheckable(true);
    FRawBytes = Tools->addAction(QStringLiteral("&Raw bytes"));
    FRawBytes->setCheckable(true);
    FRawBytes->setToolTip(QStringLiteral("Show the bytes as they were on the wire"));
    FCopy = Tools->addAction(QStringLiteral("&Copy"));
    FCopy->setShortcut(QKeySequence::Copy);
    // The shortcut fires only while focus is inside the tool bar or the view (which gets the
    // action below), so Ctrl+C elsewhere in the window is not taken.
    FCopy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    FSave = Tools->addAction(QStringLiteral("&Save..."));
    Tools->addSeparator();
    auto* CapLabel = new QLabel(QStringLiteral("Line cap"), Tools);
    Tools->addWidget(CapLabel);
    FLineCap = new QSpinBox(Tools);
    FLineCap->setRange(MinLineCap, MaxLineCap);
    FLineCap->setSingleStep(1000);
    FLineCap->setGroupSeparatorShown(true);
    // Set before the valueChanged connection below, so building the panel does not call
    // SetLineCap. A ring capacity of 50 shows as 100.
    FLineCap->setValue(static_cast<int>(std::clamp<size_t>(Ring.Capacity(), MinLineCap, MaxLineCap)));
    CapLabel->setBuddy(FLineCap);
    Tools->addWidget(FLineCap);
    // Comes after the last action is added, since only the buttons present now are changed.
    MakeTabReachable(*Tools);
    Layout->addWidget(Tools);

    FView = new QTableView(Body);
    FView->setModel(FFilter);
    FView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FView->setTabKeyNavigation(false);  // Tab goes on to the next control
    FView->setWordWrap(false);
    FView->setAlternatingRowColors(true);
    FView->verticalHeader()->hide();
    // Rows are the font height plus 4 pixels tall.
    FView->verticalHeader()->setDefaultSectionSize(FView->fontMetrics().height() + 4);
    FView->horizontalHeader()->setStretchLastSection(true);
    FView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Widths are counted in widths of the character '0' of the fixed font: 15 means fifteen of
    // them.
    const int Char = FView->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const int Widths[tcCount] = {15, 7, 8, 44, 40, 8, 13, 7, 20, 28, 40};
    for (int Column = 0; Column < tcCount; ++Column)
        FView->setColumnWidth(Column, Widths[Column] * Char);
    // Raw bytes stay hidden until the Raw bytes action is checked.
    FView->setColumnHidden(tcRaw, true);
    // Shown once a frame from a Modbus TCP line comes.
    FView->setColumnHidden(tcMbap, true);
    FView->addAction(FCopy);
    Layout->addWidget(FView);
    setWidget(Body);

    connect(FPause, &QAction::toggled, this, [this](bool On) {
        // Resuming catches up at once instead of waiting for the next tick.
        FModel->SetPaused(On);
        if (!On)
            CatchUp();
    });
    connect(FClear, &QAction::triggered, this, [this] { FModel->Clear(); });
    connect(FErrorsOnly, &QAction::toggled, this, [this](bool On) { SetErrorsOnly(On); });
    connect(FRawBytes, &QAction::toggled, this, [this](bool On) { FView->setColumnHidden(tcRaw, !On); });
    connect(FCopy, &QAction::triggered, this, [this] { CopySelected(); });
    connect(FSave, &QAction::triggered, this, [this] { CallHandled([this] { Save(); }); });
    // SetLineCap writes back to the box only when the clamped value differs, so this does not
    // loop.
    connect(FLineCap, &QSpinBox::valueChanged, this, [this](int Value) { SetLineCap(static_cast<size_t>(Value)); });

    // The list follows the newest row unless the user scrolled away from
    // the end; a view made smaller (a panel opened beside it) does not
    // count as scrolling away.
    QScrollBar* Bar = FView->verticalScrollBar();
    // Following holds only while the bar is at its maximum.
    connect(Bar, &QScrollBar::valueChanged, this, [this, Bar](int Value) { FFollow = Value >= Bar->maximum(); });
    // New rows or a resize change the range. While following, the bar moves to the new maximum;
    // valueChanged then reports the maximum and following stays on.
    connect(Bar, &QScrollBar::rangeChanged, this, [this, Bar](int, int Maximum) {
        if (FFollow && Bar->value() != Maximum)
            Bar->setValue(Maximum);
    });

    FTimer = new QTimer(this);
    FTimer->setInterval(RefreshMilliseconds);
    connect(FTimer, &QTimer::timeout, this, [this] { CatchUp(); });
    // The timer also runs while paused or hidden; a paused model simply returns 0.
    FTimer->start();
}

size_t TTrafficPanel::LineCap() const
{
    return FModel->Capacity();
}

void TTrafficPanel::SetLineCap(size_t Value)
{
    // Example: 50 becomes 100 and 2000000 becomes 1000000.
    Value = std::clamp<size_t>(Value, MinLineCap, MaxLineCap);
    FRing.SetCapacity(Value);
    FModel->SetCapacity(Value);
    // Skips setValue when the box already shows Value, which avoids another valueChanged.
    if (FLineCap->value() != static_cast<int>(Value))
        FLineCap->setValue(static_cast<int>(Value));
}

void TTrafficPanel::CatchUp()
{
    // Scrolls only when rows were added and the user has not scrolled away.
    if (FModel->CatchUp() > 0 && FFollow)
        FView->scrollToBottom();
    // Once shown, the MBAP column is not hidden again, as HasMbap never resets.
    if (FModel->HasMbap() && FView->isColumnHidden(tcMbap))
        FView->setColumnHidden(tcMbap, false);
}

void TTrafficPanel::SetErrorsOnly(bool Value)
{
    auto* Filter = static_cast<TErrorsFilter*>(FFilter);
    Filter->ErrorsOnly = Value;
    Filter->Refilter();
}

std::vector<const TTrafficRecord*> TTrafficPanel::ShownRecords(bool SelectedOnly) const
{
    std::vector<int> Rows;
    if (SelectedOnly) {
        // selectedIndexes gives one index per selected cell, so a row can appear many times. The
        // set keeps each row once, in ascending view order.
        std::set<int> Selected;
        for (const QModelIndex& Index : FView->selectionModel()->selectedIndexes())
            Selected.insert(Index.row());
        Rows.assign(Selected.begin(), Selected.end());
    } else {
        for (int Row = 0; Row < FFilter->rowCount(); ++Row)
            Rows.push_back(Row);
    }
    std::vector<const TTrafficRecord*> Records;
    Records.reserve(Rows.size());
    for (const int Row : Rows)
        Records.push_back(&FModel->Record(FFilter->mapToSource(FFilter->index(Row, 0)).row()));
    return Records;
}

void TTrafficPanel::SaveText(const QString& FileName) const
{
    const auto Records = ShownRecords(false);
    // WriteFile runs synchronously, so capturing Records by reference holds.
    WriteFile(FileName, [&Records](std::ostream& Out) { WriteTrafficText(Out, Records); });
}

void TTrafficPanel::SaveCsv(const QString& FileName) const
{
    const auto Records = ShownRecords(false);
    WriteFile(FileName, [&Records](std::ostream& Out) { WriteTrafficCsv(Out, Records); });
}

QString TTrafficPanel::SelectedText() const
{
    QString Text;
    // The copied lines include the raw bytes only while Raw bytes is checked.
    const bool WithRaw = FRawBytes->isChecked();
    for (const TTrafficRecord* Record : ShownRecords(true))
        Text += QString::fromStdString(TrafficLine(*Record, WithRaw)) + QLatin1Char('\n');
    return Text;
}

void TTrafficPanel::CopySelected() const
{
    const QString Text = SelectedText();
    // An empty selection leaves the clipboard as it was.
    if (!Text.isEmpty())
        QApplication::clipboard()->setText(Text);
}

void TTrafficPanel::Save()
{
    const TSaveFileChoice Choice =
        AskSaveFile(this, {QStringLiteral("Save traffic"), {CsvFilter, TextFilter}, QStringLiteral("zelvo-traffic")});
    const QString& FileName = Choice.Path;
    // An empty path means the dialog was cancelled.
    if (FileName.isEmpty())
        return;
    // The extension wins over the filter. "log.csv" saves CSV and "log.txt" saves text; "log" with
    // the CSV filter saves CSV, and "log.dat" with the text filter saves text.
    const bool Csv = FileName.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) ||
                     (!FileName.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive) && Choice.Filter == CsvFilter);
    if (Csv)
        SaveCsv(FileName);
    else
        SaveText(FileName);
}

}  // namespace zelvo
