/*
 * Runs a bus scan through a TBusScanner and shows its results in a dialog. The constructor builds
 * the choice widgets and hooks the scanner's OnFound, OnProgress and OnFinished callbacks to
 * AddHit, ShowProgress and Finished. StartScan checks the choices, turns them into TScanOptions
 * and emits ScanStarting before the scanner is started. While a scan runs, a timer refreshes the
 * progress bar; Finished sums up the hits and emits ScanEnded. Each list row stores the index of
 * its hit in Hits(), and ApplyHit uses it when the dialog is accepted to write that hit's line
 * settings, protocol and address into the device component.
 */
#include "ui/scan_dialog.h"

#include "device/zelvo_modbus.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace zelvo {

namespace {

// Refresh period of FTicker in milliseconds, four updates a second.
constexpr int TickMs = 250;

// A rate that is not in the list becomes brCustom. ApplyHit also stores the plain number as
// CustomBaudRate, so the rate is kept either way.
rezidiz::TBaudRate RateOf(uint32_t Baud)
{
    switch (Baud) {
    case 9600: return rezidiz::br9600;
    case 19200: return rezidiz::br19200;
    case 38400: return rezidiz::br38400;
    case 57600: return rezidiz::br57600;
    case 115200: return rezidiz::br115200;
    default: return rezidiz::brCustom;
    }
}

// Any protocol other than ASCII is shown as RTU.
QString ProtocolName(TModbusProtokoll Protocol)
{
    return Protocol == mbpAscii ? QStringLiteral("ASCII") : QStringLiteral("RTU");
}

QString TimeLeftText(std::chrono::milliseconds Left)
{
    // Rounds up to whole seconds, so only zero shows as 0 s. For example, 61500 ms gives 62, shown
    // as "1 min 2 s left", and 1 ms shows as "1 s left".
    const auto Seconds = (Left.count() + 999) / 1000;
    if (Seconds >= 60)
        return QObject::tr("%1 min %2 s left").arg(Seconds / 60).arg(Seconds % 60);
    return QObject::tr("%1 s left").arg(Seconds);
}

}  // namespace

TScanDialog::TScanDialog(TZelvoModbus& Device, QWidget* Parent) : QDialog(Parent), FDevice(Device)
{
    setWindowTitle(tr("Find devices"));

    Port = new QLabel(QString::fromStdString(Device.SelectedComPort()), this);
    Port->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label falls back to a placeholder when the device component has no port selected yet.
    if (Port->text().isEmpty())
        Port->setText(tr("(no port selected)"));

    Rtu = new QCheckBox(tr("RTU"), this);
    Rtu->setChecked(true);
    Ascii = new QCheckBox(tr("ASCII"), this);
    auto* Protocols = new QHBoxLayout;
    Protocols->addWidget(Rtu);
    Protocols->addWidget(Ascii);
    Protocols->addStretch();

    auto* RateRow = new QHBoxLayout;
    for (size_t i = 0; i < BaudRates.size(); ++i) {
        Rates[i] = new QCheckBox(QString::number(BaudRates[i]), this);
        // Only 9600 is ticked at first. Together with RTU alone and addresses 1 to 247, the
        // default search covers 247 addresses at one rate in one protocol.
        Rates[i]->setChecked(BaudRates[i] == 9600);
        RateRow->addWidget(Rates[i]);
    }
    RateRow->addStretch();

    FirstAddress = new QSpinBox(this);
    LastAddress = new QSpinBox(this);
    for (QSpinBox* Box : {FirstAddress, LastAddress})
        Box->setRange(1, 247);
    FirstAddress->setValue(1);
    LastAddress->setValue(247);
    auto* AddressRow = new QHBoxLayout;
    AddressRow->addWidget(FirstAddress);
    AddressRow->addWidget(new QLabel(tr("to"), this));
    AddressRow->addWidget(LastAddress);
    AddressRow->addStretch();

    Timeout = new QSpinBox(this);
    Timeout->setRange(10, 5000);
    Timeout->setSingleStep(10);
    Timeout->setValue(100);
    Timeout->setSuffix(tr(" ms"));
    Timeout->setToolTip(tr("How long each address has to answer"));
    auto* TimeoutRow = new QHBoxLayout;
    TimeoutRow->addWidget(Timeout);
    TimeoutRow->addStretch();

    auto* Choices = new QGroupBox(tr("Search"), this);
    auto* Form = new QFormLayout(Choices);
    Form->addRow(tr("Port:"), Port);
    Form->addRow(tr("Protocols:"), Protocols);
    Form->addRow(tr("Baud rates:"), RateRow);
    Form->addRow(tr("Addresses:"), AddressRow);
    Form->addRow(tr("Timeout per try:"), TimeoutRow);

    Start = new QPushButton(tr("&Start"), this);
    Cancel = new QPushButton(tr("&Cancel scan"), this);
    Progress = new QProgressBar(this);
    // A 0..1 range at 0 with an empty format shows an empty bar until the first progress report.
    Progress->setRange(0, 1);
    Progress->setValue(0);
    Progress->setFormat(QString());
    auto* Controls = new QHBoxLayout;
    Controls->addWidget(Start);
    Controls->addWidget(Cancel);
    Controls->addWidget(Progress, 1);

    Status = new QLabel(tr("Choose what to search for and press Start."), this);
    Status->setTextFormat(Qt::PlainText);
    Status->setWordWrap(true);
    // Room for a result that wraps to a second line on a narrow dialog.
    Status->setMinimumHeight(2 * Status->fontMetrics().lineSpacing());

    Found = new QTreeWidget(this);
    Found->setRootIsDecorated(false);
    Found->setHeaderLabels({tr("Address"), tr("Protocol"), tr("Baud rate"), tr("Generation")});
    Found->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    Found->header()->setStretchLastSection(true);
    Found->setMinimumHeight(140);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Close, this);

    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(Choices);
    Layout->addLayout(Controls);
    Layout->addWidget(Status);
    Layout->addWidget(Found, 1);
    Layout->addWidget(Buttons);

    FTicker = new QTimer(this);
    FTicker->setInterval(TickMs);
    // Polls the scanner's progress between its own reports, so the time left keeps counting down.
    connect(FTicker, &QTimer::timeout, this, [this] { ShowProgress(FScanner.Progress()); });

    connect(Start, &QPushButton::clicked, this, [this] { StartScan(); });
    connect(Cancel, &QPushButton::clicked, this, [this] { CancelScan(); });
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double-click accepts only when no scan is running; done() also refuses to accept while the
    // scanner runs.
    connect(Found, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (!FScanner.Running())
            accept();
    });
    connect(Found, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });

    FScanner.OnFound = [this](const TScanHit& Hit) { AddHit(Hit); };
    FScanner.OnProgress = [this](const TScanProgress& Value) { ShowProgress(Value); };
    FScanner.OnFinished = [this](const std::string& Error) { Finished(Error); };
    UpdateButtons();
}

TScanDialog::~TScanDialog()
{
    // The callbacks are cleared before the scanner member is destroyed, so nothing the scanner
    // does on its way out calls back into this dialog.
    FScanner.OnFound = nullptr;
    FScanner.OnProgress = nullptr;
    FScanner.OnFinished = nullptr;
}

void TScanDialog::StartScan()
{
    // A second Start during a scan does nothing.
    if (FScanner.Running())
        return;
    TScanOptions Options;
    // The port is read from the device component at every start, so a port chosen after the dialog
    // opened is used and shown.
    Options.Port = FDevice.SelectedComPort();
    if (!Options.Port.empty())
        Port->setText(QString::fromStdString(Options.Port));
    Options.Protocols.clear();
    if (Rtu->isChecked())
        Options.Protocols.push_back(mbpRTU);
    if (Ascii->isChecked())
        Options.Protocols.push_back(mbpAscii);
    Options.BaudRates.clear();
    for (size_t i = 0; i < BaudRates.size(); ++i)
        if (Rates[i]->isChecked())
            Options.BaudRates.push_back(BaudRates[i]);
    QString Problem;
    // Problems are reported one at a time in this order: port, protocols, rates, address range.
    // Only the first one found is shown, and no scan starts.
    if (Options.Port.empty())
        Problem = tr("No serial port is selected: choose one in the grid first.");
    else if (Options.Protocols.empty())
        Problem = tr("Choose at least one protocol.");
    else if (Options.BaudRates.empty())
        Problem = tr("Choose at least one baud rate.");
    else if (FirstAddress->value() > LastAddress->value())
        Problem = tr("The first address must not be above the last.");
    if (!Problem.isEmpty()) {
        Status->setText(Problem);
        return;
    }
    // Addresses are listed one by one in ascending order, so a range of 10 to 12 gives 10, 11, 12.
    for (int a = FirstAddress->value(); a <= LastAddress->value(); ++a)
        Options.Addresses.push_back(static_cast<uint8_t>(a));
    Options.Timeout = std::chrono::milliseconds(Timeout->value());

    // The list and the bar are reset before the new run.
    Found->clear();
    Progress->setRange(0, 1);
    Progress->setValue(0);
    Status->setText(tr("Searching %1 ...").arg(QString::fromStdString(Options.Port)));
    // ScanStarting goes out before Start, so whoever holds the port can release it first. If Start
    // throws, ScanEnded is emitted below to pair with it.
    emit ScanStarting();
    try {
        FScanner.Start(Options);
    } catch (const std::exception& E) {
        Status->setText(QString::fromStdString(E.what()));
        UpdateButtons();
        emit ScanEnded();
        return;
    }
    // The ticker runs only while the scanner reports Running; Finished and done() stop it.
    if (FScanner.Running()) {
        ShowProgress(FScanner.Progress());
        FTicker->start();
    }
    UpdateButtons();
}

void TScanDialog::CancelScan()
{
    if (!FScanner.Running())
        return;
    FScanner.Cancel();
    Status->setText(tr("Cancelling ..."));
    UpdateButtons();
}

void TScanDialog::ShowProgress(const TScanProgress& Value)
{
    // The maximum is at least 1, because a 0..0 range turns a QProgressBar into a busy indicator.
    // A Total of 0 gives the range 0..1.
    Progress->setRange(0, int(std::max<size_t>(Value.Total, 1)));
    Progress->setValue(int(Value.Done));
    // %v and %m are QProgressBar's placeholders for the value and the maximum. A running scan
    // might read "12 / 247 — 3 min 5 s left".
    Progress->setFormat(FScanner.Running() ? QStringLiteral("%v / %m — ") + TimeLeftText(Value.Left)
                                           : QStringLiteral("%v / %m"));
}

void TScanDialog::AddHit(const TScanHit& Hit)
{
    // Gas monitors come first; anything else that answered is listed below
    // them, greyed, so that a responder answering every address cannot bury
    // the devices this program is for.
    QString Generation;
    // Three cases: a gas monitor shows its type and generation; another device that returned a
    // register 90 value shows that value; a device with neither is listed as giving an exception
    // reply.
    if (Hit.GasMonitor)
        Generation = QStringLiteral("%1 (%2)").arg(QString::fromStdString(Hit.Type)).arg(*Hit.Generation);
    else if (Hit.Generation)
        Generation = tr("no gas monitor (register 90: %1)").arg(*Hit.Generation);
    else
        Generation = tr("no gas monitor (exception reply)");
    auto* Item = new QTreeWidgetItem(
        {QString::number(Hit.Address), ProtocolName(Hit.Protocol), QString::number(Hit.BaudRate), Generation});
    // The row stores the index of the last element of Hits(), the hit just reported, so the row
    // can still be mapped to its hit after rows are inserted above it.
    Item->setData(0, Qt::UserRole, QVariant::fromValue(FScanner.Hits().size() - 1));
    int Row = Found->topLevelItemCount();
    // A gas monitor is inserted after the last gas-monitor row at the top, so monitors stay in the
    // order they were found. Other responders are appended at the bottom.
    if (Hit.GasMonitor) {
        Row = 0;
        while (Row < Found->topLevelItemCount() && IsGasMonitorRow(Row))
            ++Row;
    } else {
        // Non-monitors are greyed with the palette's disabled text brush in every column.
        for (int Column = 0; Column < Found->columnCount(); ++Column)
            Item->setForeground(Column, Found->palette().brush(QPalette::Disabled, QPalette::Text));
    }
    Found->insertTopLevelItem(Row, Item);
    // The first gas monitor is the likely choice.
    if (!Found->currentItem() || (Hit.GasMonitor && !IsGasMonitorRow(Found->indexOfTopLevelItem(Found->currentItem()))))
        Found->setCurrentItem(Item);
}

bool TScanDialog::IsGasMonitorRow(int Row) const
{
    const std::optional<size_t> Index = HitIndexOf(Found->topLevelItem(Row));
    return Index && FScanner.Hits()[*Index].GasMonitor;
}

std::optional<size_t> TScanDialog::HitIndexOf(const QTreeWidgetItem* Item) const
{
    if (!Item)
        return std::nullopt;
    // A row without stored data, or with an index beyond Hits(), maps to no hit.
    const size_t Index = Item->data(0, Qt::UserRole).value<size_t>();
    if (Index >= FScanner.Hits().size())
        return std::nullopt;
    return Index;
}

void TScanDialog::Finished(const std::string& Error)
{
    FTicker->stop();
    ShowProgress(FScanner.Progress());
    const auto& Hits = FScanner.Hits();
    const auto Monitors = static_cast<size_t>(
        std::count_if(Hits.begin(), Hits.end(), [](const TScanHit& Hit) { return Hit.GasMonitor; }));
    // Singular and plural are chosen by hand. For example, 2 monitors among 3 hits give "2 gas
    // monitors found, 1 other responder".
    QString Count = Monitors == 1 ? tr("1 gas monitor found") : tr("%1 gas monitors found").arg(Monitors);
    if (const size_t Others = Hits.size() - Monitors; Others > 0)
        Count += Others == 1 ? tr(", 1 other responder") : tr(", %1 other responders").arg(Others);
    // An error takes precedence over a cancel, and a cancel over a normal end. Only a normal end
    // with hits invites the user to pick one.
    if (!Error.empty())
        Status->setText(tr("The scan stopped: %1. %2.").arg(QString::fromStdString(Error), Count));
    else if (FScanner.Cancelled())
        Status->setText(tr("Cancelled. %1.").arg(Count));
    else
        Status->setText(FScanner.Hits().empty() ? tr("No device answered.")
                                                : tr("%1. Double-click one or press OK to use it.").arg(Count));
    UpdateButtons();
    emit ScanEnded();
}

void TScanDialog::UpdateButtons()
{
    const bool Running = FScanner.Running();
    Start->setEnabled(!Running);
    // Cancel is enabled only while a scan runs that has not already been cancelled.
    Cancel->setEnabled(Running && !FScanner.Cancelled());
    // OK needs both a finished scan and a current row.
    Buttons->button(QDialogButtonBox::Ok)->setEnabled(!Running && Found->currentItem() != nullptr);
}

bool TScanDialog::ApplyHit(const QTreeWidgetItem* Item)
{
    const std::optional<size_t> Index = HitIndexOf(Item);
    if (!Index)
        return false;
    const TScanHit& Hit = FScanner.Hits()[*Index];
    // The framing the device answered to: the scan asks RTU in 8N1 and
    // ASCII in 7E1.
    TZelvoLineSettings Line = FDevice.LineSettings(Hit.Protocol);
    Line.BaudRate = RateOf(Hit.BaudRate);
    Line.CustomBaudRate = Hit.BaudRate;
    Line.DataBits = Hit.Protocol == mbpAscii ? rezidiz::db7 : rezidiz::db8;
    Line.Parity = Hit.Protocol == mbpAscii ? rezidiz::psEven : rezidiz::psNone;
    Line.StopBits = rezidiz::sb1;
    FDevice.SetLineSettings(Hit.Protocol, Line);
    FDevice.iModbusProtokoll = Hit.Protocol;
    FDevice.iModbusAdress = Hit.Address;
    return true;
}

void TScanDialog::done(int Result)
{
    // The line is the scanner's until it stops; it closes it on the way out.
    if (Result == QDialog::Accepted &&
        (FScanner.Running() || !ApplyHit(Found->currentItem())))
        return;
    // Closing in any other way cuts a running scan short. OnFinished is cleared first, so Finished
    // does not run and ScanEnded is not emitted for this cancel.
    if (FScanner.Running()) {
        FScanner.OnFinished = nullptr;
        FScanner.Cancel();
    }
    FTicker->stop();
    QDialog::done(Result);
}

}  // namespace zelvo
