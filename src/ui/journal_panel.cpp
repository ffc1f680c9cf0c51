/*
 * Builds the journal dock: filter controls, a button row, a status line and a table over
 * TJournalModel. Each filter change calls Reload, which records the source's newest id and asks
 * TJournalQuery for up to ShownLimit + 1 of the newest matching events. The answer comes back
 * through Answered to Show, which replaces the rows and restores the selected event by id. Between
 * reloads, TakeNew reads only the events with ids above FListedThrough, directly from the source,
 * and merges them in. FStale and FTakeNewAfter postpone that catch-up until the panel is shown or
 * the pending answer has arrived.
 */
#include "ui/journal_panel.h"

#include "common/csv_format.h"
#include "device/register_map.h"
#include "store/journal_csv.h"
#include "store/stored_reading.h"
#include "ui/handled_call.h"
#include "ui/journal_model.h"
#include "ui/journal_query.h"
#include "ui/journal_source.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <fstream>
#include <utility>
#include <stdexcept>

namespace zelvo {

namespace {

// One day in milliseconds, for the relative time ranges.
constexpr int64_t JournalDayMs = 86400000;
// A search waits for the typing to pause, so that each letter is no query.
constexpr int SearchPauseMs = 300;
const QString JournalCsvFilter = QStringLiteral("CSV files (*.csv)");

// Because of setBuddy, the caption's & mnemonic moves keyboard focus to Buddy.
QLabel* FilterCaption(const QString& Text, QWidget* Buddy, QWidget* Parent)
{
    auto* Label = new QLabel(Text, Parent);
    Label->setBuddy(Buddy);
    return Label;
}

}  // namespace

TJournalPanel::TJournalPanel(TJournalSource& Source, QWidget* Parent)
    : QDockWidget(tr("Journal"), Parent), FSource(Source)
{
    setObjectName(QStringLiteral("JournalPanel"));
    AskSaveFile = [this](const TSaveFileQuestion& Question) { return zelvo::AskSaveFile(this, Question).Path; };
    auto* Body = new QWidget(this);

    FAddress = new QSpinBox(Body);
    // 0 shows "all" and sets no address filter, so only addresses 1 to 255 can be filtered.
    FAddress->setRange(0, 255);
    FAddress->setSpecialValueText(tr("all"));
    FAddress->setToolTip(tr("Only events of this device's address"));
    FSensor = new QComboBox(Body);
    // Index 0 is "all" and index n is sensor n, so Filter uses the index directly as the sensor
    // number.
    FSensor->addItem(tr("all"));
    for (int Sensor = 1; Sensor <= SensorCount; ++Sensor)
        FSensor->addItem(QString::number(Sensor));
    FKind = new QComboBox(Body);
    // The entry order must match TKindChoice, with JournalKinds added from kcFirstKind in array
    // order, because Filter maps the index back this way.
    FKind->addItem(tr("all"));
    FKind->addItem(tr("bump tests and calibrations"));
    for (const TJournalKind Kind : JournalKinds)
        FKind->addItem(QString::fromUtf8(JournalKindName(Kind)));
    // Narrow enough for a panel PC's 800 pixels; the list itself is wider.
    FKind->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    FKind->setMinimumContentsLength(8);
    // The popup list is made as wide as its widest entry plus 24 pixels, because the closed box
    // may be narrower than the kind names.
    FKind->view()->setMinimumWidth(FKind->view()->sizeHintForColumn(0) + 24);
    FRange = new QComboBox(Body);
    // These entries must stay in TRange's order, because Filter and ShowRangeEdits compare the
    // current index with that enum.
    FRange->addItems({tr("last 24 hours"), tr("last 7 days"), tr("last 30 days"), tr("all"), tr("from \u2013 to")});
    FRange->setCurrentIndex(rgAll);
    const QDateTime Now = QDateTime::currentDateTime();
    // The custom range starts as the last 7 days and is used only once rgBetween is chosen.
    FFrom = new QDateTimeEdit(Now.addDays(-7), Body);
    FTo = new QDateTimeEdit(Now, Body);
    for (QDateTimeEdit* Edit : {FFrom, FTo}) {
        Edit->setCalendarPopup(true);
        Edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    FFrom->setToolTip(tr("From this time on"));
    FTo->setToolTip(tr("Before this time"));
    FSearch = new QLineEdit(Body);
    FSearch->setPlaceholderText(tr("Search state, detail, note, person"));
    FSearch->setClearButtonEnabled(true);

    auto* RecordButton = new QPushButton(tr("Record bump test / calibration..."), Body);
    FRecord = RecordButton;
    FIntervals = new QPushButton(tr("Intervals..."), Body);
    FIntervals->setToolTip(tr("How often the sensor needs a bump test and a calibration"));
    FExport = new QPushButton(tr("Export CSV..."), Body);
    FExport->setToolTip(tr("Saves the events listed as CSV"));

    FState = new QLabel(Body);
    FState->setWordWrap(true);
    FState->setTextInteractionFlags(Qt::TextSelectableByMouse);

    FQuery = new TJournalQuery(this);
    // Called on the panel's thread, and only for the latest question. An error empties the list
    // and then replaces the count with the error text.
    FQuery->Answered = [this](uint64_t, std::vector<TJournalEvent> Events, const QString& Error) {
        if (!Error.isEmpty()) {
            Show({}, false);
            FState->setText(Error);
            return;
        }
        // With ShownLimit at 10000, an answer of 10001 events sets More, and Show keeps the first
        // 10000.
        const bool More = Events.size() > ShownLimit;
        Show(std::move(Events), More);
        // exchange clears the flag before TakeNew runs, so a catch-up that finds another read
        // pending can set it again.
        if (std::exchange(FTakeNewAfter, false))
            TakeNew();
    };
    FModel = new TJournalModel(this);
    FTable = new QTableView(Body);
    FTable->setModel(FModel);
    FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    FTable->setSelectionMode(QAbstractItemView::SingleSelection);
    FTable->setAlternatingRowColors(true);
    FTable->setWordWrap(false);
    FTable->verticalHeader()->hide();
    // Rows are one font line plus 6 pixels tall, denser than the default.
    FTable->verticalHeader()->setDefaultSectionSize(FTable->fontMetrics().height() + 6);
    FTable->horizontalHeader()->setStretchLastSection(true);
    FTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Widths are given in characters and scaled by the width of a digit; the person column is left
    // out because it stretches to fill the remaining space.
    const int Digit = FTable->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const std::pair<int, int> Widths[] = {{TJournalModel::colTime, 21}, {TJournalModel::colAddress, 9},
                                          {TJournalModel::colSensor, 8}, {TJournalModel::colRelay, 7},
                                          {TJournalModel::colKind, 13}, {TJournalModel::colState, 20},
                                          {TJournalModel::colDetail, 36}};
    for (const auto& [Column, Characters] : Widths)
        FTable->setColumnWidth(Column, Digit * Characters);

    auto* Filters = new QHBoxLayout;
    Filters->addWidget(FilterCaption(tr("&Address"), FAddress, Body));
    Filters->addWidget(FAddress);
    Filters->addWidget(FilterCaption(tr("S&ensor"), FSensor, Body));
    Filters->addWidget(FSensor);
    Filters->addWidget(FilterCaption(tr("&Kind"), FKind, Body));
    Filters->addWidget(FKind);
    Filters->addWidget(FilterCaption(tr("T&ime"), FRange, Body));
    Filters->addWidget(FRange);
    Filters->addWidget(FFrom);
    Filters->addWidget(FTo);
    Filters->addStretch(1);
    auto* Tools = new QHBoxLayout;
    Tools->addWidget(FilterCaption(tr("Searc&h"), FSearch, Body));
    Tools->addWidget(FSearch, 1);
    Tools->addWidget(FRecord);
    Tools->addWidget(FIntervals);
    Tools->addWidget(FExport);
    auto* Layout = new QVBoxLayout(Body);
    Layout->setContentsMargins(4, 4, 4, 4);
    Layout->addLayout(Filters);
    Layout->addLayout(Tools);
    Layout->addWidget(FState);
    Layout->addWidget(FTable, 1);
    setWidget(Body);
    ShowRangeEdits();

    // Each textChanged restarts the single-shot timer, so a single Reload follows the last
    // keystroke.
    auto* SearchPause = new QTimer(this);
    SearchPause->setSingleShot(true);
    SearchPause->setInterval(SearchPauseMs);
    connect(SearchPause, &QTimer::timeout, this, [this] { Reload(); });
    connect(FSearch, &QLineEdit::textChanged, SearchPause, qOverload<>(&QTimer::start));
    connect(FAddress, &QSpinBox::valueChanged, this, [this] { Reload(); });
    for (QComboBox* Choice : {FSensor, FKind})
        connect(Choice, &QComboBox::currentIndexChanged, this, [this] { Reload(); });
    // The from and to edits are shown or hidden before the reload, so they appear exactly when the
    // "from – to" choice is active.
    connect(FRange, &QComboBox::currentIndexChanged, this, [this] {
        ShowRangeEdits();
        Reload();
    });
    for (QDateTimeEdit* Edit : {FFrom, FTo})
        connect(Edit, &QDateTimeEdit::dateTimeChanged, this, [this] { Reload(); });
    connect(FRecord, &QAbstractButton::clicked, this, &TJournalPanel::RecordRequested);
    connect(FIntervals, &QAbstractButton::clicked, this, &TJournalPanel::IntervalsRequested);
    // ExportCsv throws when it cannot write, and CallHandled receives that exception instead of
    // letting it leave the slot.
    connect(FExport, &QAbstractButton::clicked, this, [this] { CallHandled([this] { Export(); }); });
    // New events are merged in incrementally, while any state change of the source rereads the
    // whole list or shows why it cannot be read.
    connect(&FSource, &TJournalSource::EventsChanged, this, [this] { TakeNew(); });
    connect(&FSource, &TJournalSource::StateChanged, this, [this] { Reload(); });
    // The first read; its answer arrives later, so the table starts empty.
    Reload();
}

void TJournalPanel::ShowRangeEdits()
{
    const bool Between = FRange->currentIndex() == rgBetween;
    FFrom->setVisible(Between);
    FTo->setVisible(Between);
}

TJournalFilter TJournalPanel::Filter() const
{
    TJournalFilter Filter;
    Filter.NewestFirst = true;
    Filter.Limit = ShownLimit + 1;  // one more tells that there are more
    // The address and sensor filters apply only above 0, which is their "all" entry.
    if (FAddress->value() > 0)
        Filter.Address = uint8_t(FAddress->value());
    if (FSensor->currentIndex() > 0)
        Filter.Sensor = uint8_t(FSensor->currentIndex());
    const int Kind = FKind->currentIndex();
    // Index k from kcFirstKind selects JournalKinds[k - kcFirstKind], so index 3 selects
    // JournalKinds[1]; kcAll and any index beyond the array leave Kinds unset.
    if (Kind == kcMaintenance)
        Filter.Kinds = {TJournalKind::BumpTest, TJournalKind::Calibration};
    else if (Kind >= kcFirstKind && Kind - kcFirstKind < int(std::size(JournalKinds)))
        Filter.Kinds = {JournalKinds[Kind - kcFirstKind]};
    // Relative ranges are measured back from the source's clock, and each call recomputes them, so
    // a later Reload moves the window.
    const int64_t Now = FSource.Now();
    switch (FRange->currentIndex()) {
    case rgLastDay: Filter.FromMs = Now - JournalDayMs; break;
    case rgLastWeek: Filter.FromMs = Now - 7 * JournalDayMs; break;
    case rgLastMonth: Filter.FromMs = Now - 30 * JournalDayMs; break;
    case rgBetween:
        // The edits' local date and time become milliseconds since the epoch.
        Filter.FromMs = FFrom->dateTime().toMSecsSinceEpoch();
        Filter.ToMs = FTo->dateTime().toMSecsSinceEpoch();
        break;
    default: break;
    }
    Filter.Search = FSearch->text().toStdString();
    return Filter;
}

void TJournalPanel::Reload()
{
    // A full read supersedes any postponed catch-up, so both flags are cleared.
    FStale = false;
    FTakeNewAfter = false;
    if (FSource.State() != TJournalSource::TState::Open) {
        // Nothing to read: why is said at once, and an answer still on its
        // way is not waited for.
        FQuery->Forget();
        Show({}, false);
        return;
    }
    // The newest id first: rows added meanwhile come again with the next
    // new ones, and are taken once.
    FListedThrough = FSource.NewestId();
    FQuery->Ask(FSource.Path(), Filter());
}

bool TJournalPanel::Reading() const
{
    // Waiting is nonzero only between Ask and its answer, and Forget resets it.
    return FQuery->Waiting() != 0;
}

void TJournalPanel::TakeNew()
{
    // Without an open file, or without a newest id recorded by Reload, there is no point to
    // continue from, so a full read is done instead.
    if (FSource.State() != TJournalSource::TState::Open || FListedThrough <= 0) {
        Reload();
        return;
    }
    // While the panel is hidden nothing is read; showEvent later does a full Reload.
    if (!isVisible()) {
        FStale = true;
        return;
    }
    // The pending answer will replace the rows anyway, so the catch-up runs after it from
    // Answered.
    if (Reading()) {
        FTakeNewAfter = true;
        return;
    }
    TJournalFilter New = Filter();
    // Keeps the same filter but takes only ids above the ones already listed. FListedThrough
    // advances before the read so the next catch-up starts here. This read runs on the panel's
    // thread, unlike Reload.
    New.AfterId = FListedThrough;
    FListedThrough = FSource.NewestId();
    const std::vector<TJournalEvent> Events = FSource.Events(New);
    if (Events.empty())
        return;
    // A record may be dated back: each goes where its time puts it.
    FMore = FModel->Merge(Events, ShownLimit) || FMore;
    ShowCount();
}

void TJournalPanel::showEvent(QShowEvent* Event)
{
    QDockWidget::showEvent(Event);
    // Only a catch-up skipped while hidden causes a reread on show.
    if (FStale)
        Reload();
}

void TJournalPanel::Show(std::vector<TJournalEvent> Events, bool More)
{
    // The selection is remembered by event id, because SetEvents resets the model and rows move; 0
    // stands for no selection.
    const QModelIndex Selected = FTable->currentIndex();
    const int64_t SelectedId = Selected.isValid() ? FModel->Event(Selected.row()).Id : 0;
    // Removes the extra row that Filter asked for.
    if (More && Events.size() > ShownLimit)
        Events.resize(ShownLimit);
    FMore = More;
    FModel->SetEvents(std::move(Events));
    // If the selected event is still listed, the same column of its new row becomes current;
    // otherwise the selection is lost.
    if (const int Row = SelectedId ? FModel->RowOf(SelectedId) : -1; Row >= 0)
        FTable->setCurrentIndex(FModel->index(Row, Selected.column()));
    ShowCount();
}

void TJournalPanel::ShowCount()
{
    if (FSource.State() != TJournalSource::TState::Open) {
        FState->setText(FSource.StateText());
        FState->setToolTip({});
    } else {
        const int Count = FModel->rowCount();
        // When more events match, the text counts the listed rows, not all matches, using the
        // locale's digit grouping, for example "10,000".
        FState->setText(FMore ? tr("The newest %1 events are listed; narrow the filters to see older ones.")
                                   .arg(QLocale().toString(Count))
                             : (Count == 1 ? tr("1 event") : tr("%1 events").arg(QLocale().toString(Count))));
        FState->setToolTip(QString::fromStdString(FSource.Path()));
    }
    // Export is enabled only when rows are listed; a closed source lists none.
    FExport->setEnabled(FModel->rowCount() > 0);
}

QString TJournalPanel::StateText() const
{
    return FState->text();
}

std::optional<std::pair<uint8_t, uint8_t>> TJournalPanel::SelectedSensor() const
{
    const QModelIndex Selected = FTable->currentIndex();
    if (!Selected.isValid())
        return std::nullopt;
    const TJournalEvent& Event = FModel->Event(Selected.row());
    // Line-wide events and events without a sensor give no pair.
    if (!Event.Address || !Event.Sensor)
        return std::nullopt;
    return std::pair{*Event.Address, *Event.Sensor};
}

void TJournalPanel::ExportCsv(const QString& Path) const
{
    // Binary mode writes CsvLine's line endings as they are, and trunc replaces an existing file.
    std::ofstream Out(Path.toStdString(), std::ios::binary | std::ios::trunc);
    Out << CsvLine(JournalCsvHeader());
    for (const TJournalEvent& Event : FModel->Events())
        Out << CsvLine(JournalCsvFields(Event));
    Out.close();
    // The stream state after close records a failure to open, write or flush.
    if (!Out)
        throw std::runtime_error("Could not write \"" + Path.toStdString() + "\"");
}

void TJournalPanel::Export()
{
    const QString Path = AskSaveFile({tr("Export journal"), {JournalCsvFilter, tr("All files (*)")}, QStringLiteral("zelvo-journal")});
    // An empty path means the dialog was cancelled, so nothing is written.
    if (!Path.isEmpty())
        ExportCsv(Path);
}

}  // namespace zelvo
