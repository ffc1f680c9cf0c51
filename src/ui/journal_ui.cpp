/*
 * Adds the journal to the main window. It builds a TJournalSource on the store path named by the
 * settings file, docks its panel at the bottom, and adds view, device and grid context-menu
 * actions that open the record and interval dialogs. Which sensor a dialog is for comes from
 * ChosenSensor or from the clicked row. What the dialogs produce is written through the source,
 * whose own look refreshes the panel. The source's Looked signal recomputes the grid's maintenance
 * marks for the grid's current address. The settings file is read again each time the person's
 * name is needed, and written after each record.
 */
#include "ui/journal_ui.h"

#include "common/ini_file.h"
#include "store/store_setting.h"
#include "ui/handled_call.h"
#include "ui/interval_dialog.h"
#include "ui/journal_panel.h"
#include "ui/journal_source.h"
#include "ui/maintenance_dialog.h"
#include "ui/modbus_view.h"
#include "ui/modbus_view_cells.h"
#include "ui/sensor_marks.h"
#include "ui/viewer_actions.h"

#include <QAction>
#include <QDateTime>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>

namespace zelvo {

namespace {

// The section Person reads and Record writes, so the last name recorded is offered the next time.
constexpr const char* JournalSection = "Journal";

// Maps a grid row to a sensor number counted from 1. Row::FirstSensor gives 1 and row::FirstSensor
// + SensorCount - 1 gives SensorCount. Any other row, the address row included, gives none.
std::optional<uint8_t> SensorOfRow(int Row)
{
    if (Row < row::FirstSensor || Row >= row::FirstSensor + SensorCount)
        return std::nullopt;
    return uint8_t(Row - row::FirstSensor + 1);
}

}  // namespace

TJournalUi::TJournalUi(QMainWindow& Window, TViewerActions& Actions, TModbusView& Grid,
                       std::function<uint8_t()> GridAddress, std::string SettingsFile,
                       std::function<void(const QString&)> ShowStatus)
    : FWindow(Window), FGrid(Grid), FGridAddress(std::move(GridAddress)), FSettingsFile(std::move(SettingsFile)),
      FShowStatus(std::move(ShowStatus))
{
    // The path is worked out once here; a changed store setting arrives later through
    // Source().SetPath.
    FSource = std::make_unique<TJournalSource>(StorePathOf(ReadStoreSetting(TIniFile(FSettingsFile))));
    // The window may delete the panel before this object. FPanel is a QPointer, so it is null by
    // then and the destructor's delete does nothing.
    FPanel = new TJournalPanel(*FSource, &Window);
    Window.addDockWidget(Qt::BottomDockWidgetArea, FPanel);
    FPanel->hide();
    // The dock's own toggle action serves as the View entry, so its check mark follows the dock,
    // including when the dock is closed by its title bar.
    JournalAction = FPanel->toggleViewAction();
    JournalAction->setText(tr("&Journal"));
    JournalAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    JournalAction->setStatusTip(tr("Relays, sensor states, link and freshness changes, bump tests and calibrations "
                                   "as the store keeps them"));
    Actions.ViewMenu->addAction(JournalAction);

    // Owned by this object. The context menu builds its own entries from these texts instead of
    // reusing the actions.
    RecordAction = new QAction(tr("Record &bump test / calibration..."), this);
    RecordAction->setStatusTip(tr("Records a bump test or a calibration of the selected sensor in the journal"));
    IntervalsAction = new QAction(tr("Bump test and calibration &intervals..."), this);
    IntervalsAction->setStatusTip(tr("How often the selected sensor needs a bump test and a calibration"));
    Actions.DeviceMenu->addSeparator();
    Actions.DeviceMenu->addActions({RecordAction, IntervalsAction});
    connect(RecordAction, &QAction::triggered, this, [this] { AskRecord(); });
    connect(IntervalsAction, &QAction::triggered, this, [this] { AskIntervals(); });
    connect(FPanel, &TJournalPanel::RecordRequested, this, [this] { AskRecord(); });
    connect(FPanel, &TJournalPanel::IntervalsRequested, this, [this] { AskIntervals(); });

    FGrid.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& Point) { ShowContextMenu(Point); });
    connect(&FGrid, &TModbusView::Edited, this, [this](int Row) {
        // Only an edit of the address row changes which sensors' due dates apply to the grid.
        if (Row == row::Address)
            UpdateMarks();
    });
    // The grid's address may change by other ways than an edit (the settings
    // file read, a device picked by a scan); each look at the file catches up.
    connect(FSource.get(), &TJournalSource::Looked, this, [this] { UpdateMarks(); });
    // The first marks come from the look the source made in its constructor, before any timer
    // tick.
    UpdateMarks();
}

TJournalUi::~TJournalUi()
{
    // The panel shows the source: it goes first, if the window has not yet
    // taken it.
    delete FPanel;
}

TJournalPanel& TJournalUi::Panel() const
{
    return *FPanel;
}

std::pair<uint8_t, uint8_t> TJournalUi::ChosenSensor() const
{
    const uint8_t Address = FGridAddress();
    // The grid's current row wins. The address is always the grid's, even when the row is not a
    // sensor row.
    if (const std::optional<uint8_t> Sensor = SensorOfRow(FGrid.currentIndex().row()))
        return {Address, *Sensor};
    // A hidden panel's selection is ignored. A visible panel's pair is returned as it is, its
    // address included, which may differ from the grid's.
    if (FPanel->isVisible())
        if (const auto Selected = FPanel->SelectedSensor())
            return *Selected;
    return {Address, 1};
}

QString TJournalUi::Person() const
{
    // The file is read on every call, so a name written by Record is seen by the next dialog. The
    // value is empty when nothing was ever recorded.
    return QString::fromStdString(TIniFile(FSettingsFile).ReadString(JournalSection, "Person", ""));
}

QString TJournalUi::DueText(uint8_t Address, uint8_t Sensor) const
{
    QString Text;
    // One line per maintenance entry of this sensor. A bump-test interval and a calibration
    // interval give two lines joined by a newline. The list is the one from the last look.
    for (const TSensorMaintenance& Item : FSource->Maintenance())
        if (Item.Address == Address && Item.Sensor == Sensor)
            Text += (Text.isEmpty() ? QString() : QStringLiteral("\n")) + MaintenanceText(Item);
    return Text.isEmpty() ? tr("No interval is set for this sensor.") : Text;
}

void TJournalUi::AskRecord(std::optional<std::pair<uint8_t, uint8_t>> Sensor)
{
    const auto [Address, Number] = Sensor.value_or(ChosenSensor());
    // DueText is passed as a callback, so the dialog can ask about whatever address and sensor it
    // ends up showing.
    TMaintenanceDialog Dialog(Address, Number, Person(), QDateTime::currentDateTime(),
                              [this](uint8_t A, uint8_t S) { return DueText(A, S); }, &FWindow);
    if (Dialog.exec() != QDialog::Accepted)
        return;
    // Cancel records nothing. A failing store write is shown by CallHandled instead of propagating
    // out of the dialog's slot.
    CallHandled([this, &Dialog] { Record(Dialog.Event()); });
}

void TJournalUi::AskIntervals(std::optional<std::pair<uint8_t, uint8_t>> Sensor)
{
    const auto [Address, Number] = Sensor.value_or(ChosenSensor());
    TIntervalDialog Dialog(Address, Number, FSource->Maintenance(), &FWindow);
    if (Dialog.exec() != QDialog::Accepted)
        return;
    // Each change is stored with the dialog's address and sensor, which may differ from the ones
    // it opened with, and each one makes the source look again. A failure stops the loop; the
    // changes stored before it stay.
    CallHandled([this, &Dialog] {
        for (const TIntervalChange& Change : Dialog.Changes())
            FSource->SetInterval(Dialog.Address(), Dialog.Sensor(), Change.Kind, Change.Days);
    });
}

TJournalEvent TJournalUi::Record(TJournalEvent Event)
{
    // The store write comes first, so a failing write neither changes the remembered person nor
    // shows a status.
    Event = FSource->Record(std::move(Event));
    // A failed settings write is shown on its own and does not undo the stored record.
    CallHandled([this, &Event] { TIniFile(FSettingsFile).WriteString(JournalSection, "Person", Event.Person); });
    const QString What = Event.Kind == TJournalKind::Calibration ? tr("Calibration") : tr("Bump test");
    // An event without a sensor or an address shows 0 in its place, for example "Bump test of
    // sensor 0 at address 0 recorded: ...".
    FShowStatus(tr("%1 of sensor %2 at address %3 recorded: %4")
                    .arg(What)
                    .arg(Event.Sensor.value_or(0))
                    .arg(Event.Address.value_or(0))
                    .arg(QString::fromStdString(Event.State)));
    return Event;
}

void TJournalUi::UpdateMarks()
{
    // Uses the maintenance from the last look with the grid's address now. Record and SetInterval
    // look at once, so their marks appear without waiting for the timer.
    FGrid.SetSensorMarks(SensorMarksOf(FSource->Maintenance(), FGridAddress()));
}

void TJournalUi::ShowContextMenu(const QPoint& Point)
{
    int32_t Row = 0;
    int32_t Column = 0;
    // Only cells left of the register columns open the menu; an empty spot or a register cell
    // opens nothing.
    if (!FGrid.CellAt(Point, Row, Column) || Column >= FirstRegisterColumn)
        return;
    const std::optional<uint8_t> Sensor = SensorOfRow(Row);
    if (!Sensor)
        return;
    // The pair is taken at the click, so a dialog opened from this menu is for the clicked row
    // even though the grid's current index may be another one.
    const std::pair<uint8_t, uint8_t> Chosen{FGridAddress(), *Sensor};
    QMenu Menu(&FGrid);
    connect(Menu.addAction(RecordAction->text()), &QAction::triggered, this, [this, Chosen] { AskRecord(Chosen); });
    connect(Menu.addAction(IntervalsAction->text()), &QAction::triggered, this,
            [this, Chosen] { AskIntervals(Chosen); });
    // Runs modally, and the menu and its entries go away when exec returns.
    Menu.exec(FGrid.viewport()->mapToGlobal(Point));
}

}  // namespace zelvo
