/*
 * Builds a fixed-size, two-page modal dialog for the line and transaction settings of a serial
 * Modbus connection. It keeps dependent controls enabled or visible to match the current
 * selections and validates the number boxes. The constructor creates the pages and buttons, wraps
 * the tab widget in a scroll area and connects the handlers; each program-driven show then runs
 * FormShow to bring every dependent control in step and FitScreen to fit the dialog into the
 * screen's work area. Tab switches go through CurrentPageChanged, which uses FSettingPage and
 * FActivePage to validate the page being left before the switch is kept, and OK validates both
 * pages before accepting.
 */
#include "ui/modbus_connection_edit_form.h"

#include "modbus/exception_handler.h"
#include "ports/port_watcher.h"
#include "ui/integer_edit_check.h"
#include "ui/radio_group.h"
#include "ui/window_placement.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStringList>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace zelvo {

namespace {

// Largest value of an unsigned 32-bit integer, and the upper bound for every number box checked
// here.
constexpr int64_t MaxCardinal = 4294967295;
// The client area the dialog is laid out for; a larger font may widen it.
constexpr int FormWidth = 432;
constexpr int FormHeight = 440;
// Every box made by NumberEdit has this fixed width, so the boxes line up in their columns.
constexpr int NumberEditWidth = 97;
// Captions under a group of controls stand a little to the right of it.
constexpr int Indent = 8;

// Sets the object name (read as Latin-1) and returns the same pointer, so a control can be
// created, named and assigned in one expression.
template <typename TWidget>
TWidget* Named(TWidget* Widget, const char* Name)
{
    Widget->setObjectName(QString::fromLatin1(Name));
    return Widget;
}

QLineEdit* NumberEdit(const char* Name, QWidget* Parent)
{
    auto* edit = Named(new QLineEdit(Parent), Name);
    edit->setFixedWidth(NumberEditWidth);
    return edit;
}

// The & in Caption becomes the label's mnemonic, which moves the focus to Buddy.
QLabel* LabelFor(const QString& Caption, QWidget* Buddy, const char* Name, QWidget* Parent)
{
    auto* label = Named(new QLabel(Caption, Parent), Name);
    label->setBuddy(Buddy);
    return label;
}

// A caption with its box below, set in from the left.
QVBoxLayout* CaptionOver(QLabel* Caption, QWidget* Box)
{
    auto* column = new QVBoxLayout;
    column->setContentsMargins(Indent, 0, 0, 0);
    column->addWidget(Caption);
    column->addWidget(Box, 0, Qt::AlignLeft);
    return column;
}

// The last entry, "Custom", sits at index 15, which must stay equal to CustomBaudRateItem; adding
// a rate anywhere in the list moves that index.
QStringList BaudRateNames()
{
    return {"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400", "56000", "57600",
            "115200", "128000", "256000", "Custom"};
}

// Each port described, with its path as the item's data: choosing one puts
// the path in the field.
void AddSerialPorts(QComboBox& Box)
{
    for (const TSerialPortInfo& Port : ListMachinePorts())
        Box.addItem(QString::fromStdString(DescribePort(Port)), QString::fromStdString(Port.Path));
    // The connection uses Box as its context, so it goes away together with Box, which the lambda
    // captures by reference. Items whose data is empty leave the edited text alone.
    QObject::connect(&Box, &QComboBox::activated, &Box, [&Box](int Index) {
        const QString Path = Box.itemData(Index).toString();
        if (!Path.isEmpty())
            Box.setEditText(Path);
    });
    // Widens only the popup list to the longest description, so the closed box keeps its layout
    // width.
    Box.view()->setMinimumWidth(Box.view()->sizeHintForColumn(0));
}

}  // namespace

TModbusConnectionEditForm::TModbusConnectionEditForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("ModbusConnectionEditForm"));
    setWindowTitle(QStringLiteral("ModbusConnectionEditForm"));
    // A fixed-size dialog with only a title and a close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);

    // Created hidden, so it takes no room until NameProfile shows it.
    ProfileLabel = Named(new QLabel(this), "ProfileLabel");
    ProfileLabel->setWordWrap(true);
    ProfileLabel->hide();
    // Has no parent yet; setWidget on the scroll area below reparents it.
    PageControl1 = Named(new QTabWidget, "PageControl1");
    CreateSerialPage();
    CreateTransactionPage();
    CreateButtons();

    // The pages scroll on a screen too small for them; the buttons below
    // stay in view.
    FScroll = Named(new QScrollArea(this), "PageScroller");
    FScroll->setFrameShape(QFrame::NoFrame);
    // The tab widget grows to the viewport when there is room. Horizontal scrolling stays off
    // because FitInto widens the dialog by a scroll bar instead.
    FScroll->setWidgetResizable(true);
    FScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FScroll->setWidget(PageControl1);

    auto* form = new QVBoxLayout(this);
    form->addWidget(ProfileLabel);
    // Stretch 1 gives any extra height to the pages; the profile line and the button row keep
    // theirs.
    form->addWidget(FScroll, 1);
    // This row becomes item 2 of form, after ProfileLabel and the scroll area, and WholeSizeHint
    // reads it by that index.
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(RTUDefaultsButton);
    buttons->addWidget(ASCIIDefaultsButton);
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    form->addLayout(buttons);

    PageControl1->setCurrentWidget(SerialCommTabSheet);
    // FActivePage must match the page shown before the handlers are connected, or the first tab
    // switch would be compared against a wrong index.
    FActivePage = PageControl1->currentIndex();
    // Connected after the initial page is set, so setting that page runs no handler.
    ConnectHandlers();

    // Takes the larger value in each dimension: for a hint of 450×400 the dialog is fixed at
    // 450×440.
    FWholeSize = QSize(FormWidth, FormHeight).expandedTo(WholeSizeHint());
    setFixedSize(FWholeSize);
}

// The dialog with its pages unscrolled: the scroll area would offer less.
QSize TModbusConnectionEditForm::WholeSizeHint() const
{
    // The height adds the margins, the pages, one spacing and the button row; while the label is
    // shown, its wrapped height at the pages' width and one more spacing are added. The width is
    // the wider of the pages and the buttons, plus both side margins.
    const QMargins Margins = layout()->contentsMargins();
    const int Spacing = layout()->spacing();
    const QSize Pages = PageControl1->minimumSizeHint();
    // Item 2 is the button row; this relies on the order in which the constructor adds its items.
    const QSize Buttons = layout()->itemAt(2)->minimumSize();
    int Height = Margins.top() + Pages.height() + Spacing + Buttons.height() + Margins.bottom();
    // isHidden rather than isVisible: before the dialog is shown, every child reports itself
    // invisible, yet a label shown by NameProfile is not hidden.
    if (!ProfileLabel->isHidden())
        Height += ProfileLabel->heightForWidth(Pages.width()) + Spacing;
    return {Margins.left() + std::max(Pages.width(), Buttons.width()) + Margins.right(), Height};
}

void TModbusConnectionEditForm::FitInto(const QRect& WorkArea, const QMargins& Frame)
{
    // Recomputed on each call because NameProfile or new profile text may have changed the label's
    // height since construction.
    FWholeSize = QSize(FormWidth, FormHeight).expandedTo(WholeSizeHint());
    // The room is the work area less the window frame, so the frame fits on screen as well.
    const QSize Room = WorkArea.size().shrunkBy(Frame);
    // Example: a whole size of 432×600 in a room of 1000×500 becomes 432×500. The height was cut,
    // so the width then grows by the scroll bar's width, say 17, to 449, but never beyond the
    // room's width.
    QSize Size = FWholeSize.boundedTo(Room);
    // A scroll bar beside the pages takes room of its own.
    if (Size.height() < FWholeSize.height())
        Size.setWidth(std::min(Size.width() + FScroll->verticalScrollBar()->sizeHint().width(), Room.width()));
    // Placed by the dialog's own rule when shown: over its parent, within
    // the work area.
    setFixedSize(Size);
}

void TModbusConnectionEditForm::FitScreen()
{
    const QScreen* Screen = screen();
    // Without a screen nothing is fitted, and the size set earlier stays.
    if (!Screen)
        return;
    QMargins Frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    // A null frame, as reported while the window has no platform frame yet, is replaced by
    // AssumedFrame.
    if (Frame.isNull())
        Frame = AssumedFrame;
    FitInto(Screen->availableGeometry(), Frame);
}

void TModbusConnectionEditForm::CreateSerialPage()
{
    SerialCommTabSheet = Named(new QWidget, "SerialCommTabSheet");
    QWidget* page = SerialCommTabSheet;

    PortComboBox = Named(new QComboBox(page), "PortComboBox");
    // Editable, so a path missing from the list can be typed; NoInsert keeps typed text out of the
    // item list.
    PortComboBox->setEditable(true);
    PortComboBox->setInsertPolicy(QComboBox::NoInsert);
    AddSerialPorts(*PortComboBox);
    // Offer matches without writing them into the text: what was typed is
    // what gets stored.
    PortComboBox->completer()->setCompletionMode(QCompleter::PopupCompletion);
    Label1 = LabelFor(QStringLiteral("Serial &Port:"), PortComboBox, "Label1", page);

    BaudRateComboBox = Named(new QComboBox(page), "BaudRateComboBox");
    BaudRateComboBox->addItems(BaudRateNames());
    Label2 = LabelFor(QStringLiteral("&Baud Rate [bps]:"), BaudRateComboBox, "Label2", page);

    CustomBaudRateEdit = NumberEdit("CustomBaudRateEdit", page);
    // Showing and hiding it must not move the rest of the page.
    QSizePolicy keepSpace = CustomBaudRateEdit->sizePolicy();
    keepSpace.setRetainSizeWhenHidden(true);
    CustomBaudRateEdit->setSizePolicy(keepSpace);
    EchoCheckBox = Named(new QCheckBox(QStringLiteral("Ignore Echoed Query (required for specific converters)"), page),
                         "EchoCheckBox");

    DataBitsRadioGroup = Named(new TRadioGroup(QStringLiteral("&Data Bits:"), {"7 bits", "8 bits"}, 2, page),
                               "DataBitsRadioGroup");
    ParitySchemeRadioGroup = Named(new TRadioGroup(QStringLiteral("P&arity:"), {"None", "Odd", "Even"}, 1, page),
                                   "ParitySchemeRadioGroup");
    StopBitsRadioGroup = Named(new TRadioGroup(QStringLiteral("&Stop Bits:"), {"1 bit", "2 bits"}, 2, page),
                               "StopBitsRadioGroup");
    FlowControlRadioGroup = Named(
        new TRadioGroup(QStringLiteral("&Flow Control:"), {"None", "RTS Toggle", "RTS/CTS", "DTR/DSR"}, 1, page),
        "FlowControlRadioGroup");

    // Enabled only for RTS Toggle flow control; see FlowControlRadioGroupClick.
    RTSHoldDelayEdit = NumberEdit("RTSHoldDelayEdit", page);
    Label9 = LabelFor(QStringLiteral("RTS &Hold Delay [ms]:"), RTSHoldDelayEdit, "Label9", page);

    EnabledLinesGroupBox = Named(new QGroupBox(QStringLiteral("Enabled &Lines:"), page), "EnabledLinesGroupBox");
    DTREnabledCheckBox = Named(new QCheckBox(QStringLiteral("DTR"), EnabledLinesGroupBox), "DTREnabledCheckBox");
    RTSEnabledCheckBox = Named(new QCheckBox(QStringLiteral("RTS"), EnabledLinesGroupBox), "RTSEnabledCheckBox");
    auto* lines = new QHBoxLayout(EnabledLinesGroupBox);
    lines->addWidget(DTREnabledCheckBox);
    lines->addWidget(RTSEnabledCheckBox);
    lines->addStretch(1);

    Bevel1 = Named(new QFrame(page), "Bevel1");
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);

    // Item 0 is RtuItem and item 1 is AsciiItem; both defaults buttons set these indices directly.
    TransmissionModeRadioGroup =
        Named(new TRadioGroup(QStringLiteral("&Transmission Mode:"), {"RTU", "ASCII"}, 2, page),
              "TransmissionModeRadioGroup");
    // TransmissionModeRadioGroupClick sets the unit shown in its caption.
    SilentIntervalEdit = NumberEdit("SilentIntervalEdit", page);
    Label3 = LabelFor(QStringLiteral("Silent &Interval:"), SilentIntervalEdit, "Label3", page);

    // Two columns: port, line format and mode on the left; rate, handshake
    // and silent interval on the right.
    auto* grid = new QGridLayout(page);
    // Equal stretch keeps the two columns the same width, whatever they contain.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Label2, 0, 1);
    grid->addWidget(PortComboBox, 1, 0);
    grid->addWidget(BaudRateComboBox, 1, 1);
    auto* echoRow = new QHBoxLayout;
    echoRow->addWidget(EchoCheckBox, 1);
    echoRow->addWidget(CustomBaudRateEdit);
    // The custom-rate box ends the echo row under the rate list, and its space stays reserved
    // while it is hidden.
    grid->addLayout(echoRow, 2, 0, 1, 2);
    auto* format = new QVBoxLayout;
    format->addWidget(DataBitsRadioGroup);
    format->addWidget(ParitySchemeRadioGroup);
    grid->addLayout(format, 3, 0);
    auto* handshake = new QVBoxLayout;
    handshake->addWidget(FlowControlRadioGroup);
    handshake->addLayout(CaptionOver(Label9, RTSHoldDelayEdit));
    // Keeps the flow control and the hold delay at the top of their cell when the format column
    // beside them is taller.
    handshake->addStretch(1);
    grid->addLayout(handshake, 3, 1);
    grid->addWidget(StopBitsRadioGroup, 4, 0);
    grid->addWidget(EnabledLinesGroupBox, 4, 1);
    grid->addWidget(Bevel1, 5, 0, 1, 2);
    grid->addWidget(TransmissionModeRadioGroup, 6, 0);
    grid->addLayout(CaptionOver(Label3, SilentIntervalEdit), 6, 1, Qt::AlignTop);
    // Row 7 stays empty and takes the spare height, so rows 0 to 6 pack at the top.
    grid->setRowStretch(7, 1);

    PageControl1->addTab(page, QStringLiteral("Serial Communication"));
}

void TModbusConnectionEditForm::CreateTransactionPage()
{
    TransactionMgmtTabSheet = Named(new QWidget, "TransactionMgmtTabSheet");
    QWidget* page = TransactionMgmtTabSheet;

    // Client is item 0 (ClientItem) and Server is item 1 (ServerItem); Monitor, item 2, disables
    // every timing box.
    ConnectionModeRadioGroup = Named(
        new TRadioGroup(QStringLiteral("&Connection Mode:"), {"Client", "Server", "Monitor"}, 3, page),
        "ConnectionModeRadioGroup");

    RefetchDelayEdit = NumberEdit("RefetchDelayEdit", page);
    Label4 = LabelFor(QStringLiteral("&Refetch Delay [ms]:"), RefetchDelayEdit, "Label4", page);
    SendTimeoutEdit = NumberEdit("SendTimeoutEdit", page);
    Label5 = LabelFor(QStringLiteral("&Send Timeout [ms]:"), SendTimeoutEdit, "Label5", page);
    ReceiveTimeoutEdit = NumberEdit("ReceiveTimeoutEdit", page);
    Label6 = LabelFor(QStringLiteral("R&eceive Timeout [ms]:"), ReceiveTimeoutEdit, "Label6", page);
    MaxRetriesEdit = NumberEdit("MaxRetriesEdit", page);
    Label7 = LabelFor(QStringLiteral("&Maximum Retries:"), MaxRetriesEdit, "Label7", page);
    TurnaroundDelayEdit = NumberEdit("TurnaroundDelayEdit", page);
    Label8 = LabelFor(QStringLiteral("T&urnaround Delay [ms]:"), TurnaroundDelayEdit, "Label8", page);

    ThreadPriorityRadioGroup =
        Named(new TRadioGroup(QStringLiteral("&Thread Priority:"),
                              {"Idle", "Lowest", "Lower", "Normal", "Higher", "Highest", "Time Critical"}, 2, page),
              "ThreadPriorityRadioGroup");

    // Labels go in column 0 and boxes in column 1; the stretch in column 2 keeps the pairs at the
    // left.
    auto* timing = new QGridLayout;
    timing->setContentsMargins(Indent, 0, 0, 0);
    const std::pair<QLabel*, QLineEdit*> rows[] = {{Label4, RefetchDelayEdit},
                                                   {Label5, SendTimeoutEdit},
                                                   {Label6, ReceiveTimeoutEdit},
                                                   {Label7, MaxRetriesEdit},
                                                   {Label8, TurnaroundDelayEdit}};
    int row = 0;
    for (const auto& [label, edit] : rows) {
        timing->addWidget(label, row, 0);
        timing->addWidget(edit, row, 1);
        ++row;
    }
    timing->setColumnStretch(2, 1);

    EarlyFrameEndCheckBox = Named(
        new QCheckBox(QStringLiteral("End a frame as soon as it is complete (&frame length and check)"), page),
        "EarlyFrameEndCheckBox");
    LowLatencyCheckBox =
        Named(new QCheckBox(QStringLiteral("Ask the serial driver for &low latency"), page), "LowLatencyCheckBox");

    auto* column = new QVBoxLayout(page);
    column->addWidget(ConnectionModeRadioGroup);
    column->addLayout(timing);
    column->addWidget(EarlyFrameEndCheckBox);
    column->addWidget(LowLatencyCheckBox);
    column->addWidget(ThreadPriorityRadioGroup);
    column->addStretch(1);

    PageControl1->addTab(page, QStringLiteral("Modbus Transaction Management"));
}

void TModbusConnectionEditForm::CreateButtons()
{
    RTUDefaultsButton = Named(new QPushButton(QStringLiteral("Set &RTU Defaults"), this), "RTUDefaultsButton");
    ASCIIDefaultsButton = Named(new QPushButton(QStringLiteral("Set AS&CII Defaults"), this), "ASCIIDefaultsButton");
    OKButton = Named(new QPushButton(QStringLiteral("OK"), this), "OKButton");
    // Default button, so Enter in a field that does not use it triggers OKButtonClick.
    OKButton->setDefault(true);
    CancelButton = Named(new QPushButton(QStringLiteral("Cancel"), this), "CancelButton");
}

void TModbusConnectionEditForm::ConnectHandlers()
{
    // Every tab switch passes through CurrentPageChanged, which may take it back.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int Index) { CurrentPageChanged(Index); });
    connect(BaudRateComboBox, &QComboBox::currentIndexChanged, this, [this] { BaudRateComboBoxClick(); });
    // Radio group clicks arrive through the OnClick member; the group pointer passed in is
    // ignored.
    FlowControlRadioGroup->OnClick = [this](TRadioGroup*) { FlowControlRadioGroupClick(); };
    TransmissionModeRadioGroup->OnClick = [this](TRadioGroup*) { TransmissionModeRadioGroupClick(); };
    ConnectionModeRadioGroup->OnClick = [this](TRadioGroup*) { ConnectionModeRadioGroupClick(); };
    connect(RTUDefaultsButton, &QPushButton::clicked, this, [this] { RTUDefaultsButtonClick(); });
    connect(ASCIIDefaultsButton, &QPushButton::clicked, this, [this] { ASCIIDefaultsButtonClick(); });
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    // Cancel closes without validating anything.
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TModbusConnectionEditForm::showEvent(QShowEvent* Event)
{
    // Only shows started by the program resync the controls and refit the dialog, not those from
    // the window system, such as restoring a minimized window. FormShow runs first because it can
    // change the profile text, and so the label height that FitScreen measures.
    if (!Event->spontaneous()) {
        FormShow();
        FitScreen();
    }
    QDialog::showEvent(Event);
}

void TModbusConnectionEditForm::NameProfile(int GridProtocolItem)
{
    // The label is shown before ShowProfile, so the next size calculation counts its height.
    FGridProtocolItem = GridProtocolItem;
    ProfileLabel->show();
    ShowProfile();
}

void TModbusConnectionEditForm::ShowProfile()
{
    // -1 means NameProfile was never called; the label then stays hidden and empty.
    if (FGridProtocolItem < 0)
        return;
    const bool Ascii = TransmissionModeRadioGroup->ItemIndex() == AsciiItem;
    const QString Name = Ascii ? QStringLiteral("Modbus ASCII") : QStringLiteral("Modbus RTU");
    QString Text = QStringLiteral("Settings kept for %1: every start of %1 uses them.").arg(Name);
    // Example: with the grid on RTU (0) and ASCII chosen (1), the switch sentence is added. This
    // comparison of item indices relies on RtuItem and AsciiItem matching the values passed to
    // NameProfile.
    if (TransmissionModeRadioGroup->ItemIndex() != FGridProtocolItem)
        Text += QStringLiteral(" OK also switches the grid to %1.").arg(Name);
    ProfileLabel->setText(Text);
}

void TModbusConnectionEditForm::FormShow()
{
    // Runs each dependency handler once, so values loaded into the controls before showing get
    // their enabled and visible states; none of these handlers validates.
    BaudRateComboBoxClick();
    FlowControlRadioGroupClick();
    TransmissionModeRadioGroupClick();
    PageControl1Change();
    ConnectionModeRadioGroupClick();
}

bool TModbusConnectionEditForm::SerialPageActive() const
{
    return PageControl1->currentWidget() == SerialCommTabSheet;
}

void TModbusConnectionEditForm::SetCurrentPageQuietly(int Index)
{
    // While the flag is set, CurrentPageChanged ignores the currentChanged signal that
    // setCurrentIndex emits during the call.
    FSettingPage = true;
    PageControl1->setCurrentIndex(Index);
    FSettingPage = false;
}

// The tab widget offers no veto before a change. So the change is taken back
// at once, the page being left is validated while it is still shown (its
// boxes can take the focus), and only then the change is made for good.
void TModbusConnectionEditForm::CurrentPageChanged(int Index)
{
    if (FSettingPage || Index == FActivePage)
        return;
    SetCurrentPageQuietly(FActivePage);
    bool allowChange = true;
    PageControl1Changing(allowChange);
    // On failure the old page stays shown and FActivePage is unchanged, so the user can correct
    // the box that failed.
    if (!allowChange)
        return;
    SetCurrentPageQuietly(Index);
    FActivePage = Index;
    // Enables or disables the defaults buttons to suit the new page.
    PageControl1Change();
}

void TModbusConnectionEditForm::PageControl1Changing(bool& AllowChange)
{
    try {
        // Checks the page that is current now, which is the one being left, because
        // CurrentPageChanged has put it back before calling here.
        if (SerialPageActive())
            ValidateSerialPage();
        else
            ValidateTransactionPage();
    } catch (...) {
        AllowChange = false;
        rezidiz::HandleException(std::current_exception());
    }
}

void TModbusConnectionEditForm::PageControl1Change()
{
    // The defaults buttons change only serial-page controls, so they work only while that page is
    // shown.
    const bool serial = SerialPageActive();
    RTUDefaultsButton->setEnabled(serial);
    ASCIIDefaultsButton->setEnabled(serial);
}

void TModbusConnectionEditForm::BaudRateComboBoxClick()
{
    // Only the Custom entry shows the box, and ValidateSerialPage checks it only then.
    CustomBaudRateEdit->setVisible(BaudRateComboBox->currentIndex() == CustomBaudRateItem);
}

void TModbusConnectionEditForm::FlowControlRadioGroupClick()
{
    // Example: RTS Toggle (1) enables the hold delay and DTR but disables RTS; RTS/CTS (2)
    // disables the hold delay and RTS; DTR/DSR (3) disables the hold delay and DTR; None (0)
    // enables both lines and disables the hold delay.
    const int flow = FlowControlRadioGroup->ItemIndex();
    Label9->setEnabled(flow == RtsToggleItem);
    SetEditEnabled(RTSHoldDelayEdit, flow == RtsToggleItem);
    DTREnabledCheckBox->setEnabled(flow != DtrDsrItem);
    RTSEnabledCheckBox->setEnabled(flow != RtsToggleItem && flow != RtsCtsItem);
}

void TModbusConnectionEditForm::TransmissionModeRadioGroupClick()
{
    const bool rtu = TransmissionModeRadioGroup->ItemIndex() == RtuItem;
    // The & must stay, because it is the mnemonic of the silent interval box. RTU counts the
    // interval in character times and ASCII in milliseconds.
    Label3->setText(QStringLiteral("Silent &Interval [%1]:").arg(rtu ? QStringLiteral("character times")
                                                                     : QStringLiteral("ms")));
    // The mode decides which protocol the profile line names.
    ShowProfile();
}

void TModbusConnectionEditForm::ConnectionModeRadioGroupClick()
{
    // Client enables all five timing boxes, Server only the send timeout, and Monitor none of
    // them.
    const int mode = ConnectionModeRadioGroup->ItemIndex();
    const bool client = mode == ClientItem;
    const bool sends = client || mode == ServerItem;
    Label4->setEnabled(client);
    SetEditEnabled(RefetchDelayEdit, client);
    Label5->setEnabled(sends);
    SetEditEnabled(SendTimeoutEdit, sends);
    Label6->setEnabled(client);
    SetEditEnabled(ReceiveTimeoutEdit, client);
    Label7->setEnabled(client);
    SetEditEnabled(MaxRetriesEdit, client);
    Label8->setEnabled(client);
    SetEditEnabled(TurnaroundDelayEdit, client);
}

void TModbusConnectionEditForm::RTUDefaultsButtonClick()
{
    // Selects 8 bits, even parity, 1 stop bit and RTU, with a silent interval of 4 character
    // times.
    DataBitsRadioGroup->SetItemIndex(1);
    ParitySchemeRadioGroup->SetItemIndex(2);
    StopBitsRadioGroup->SetItemIndex(0);
    TransmissionModeRadioGroup->SetItemIndex(0);
    SilentIntervalEdit->setText(QStringLiteral("4"));
}

void TModbusConnectionEditForm::ASCIIDefaultsButtonClick()
{
    // Selects 7 bits, even parity, 1 stop bit and ASCII, with a silent interval of 1000 ms.
    DataBitsRadioGroup->SetItemIndex(0);
    ParitySchemeRadioGroup->SetItemIndex(2);
    StopBitsRadioGroup->SetItemIndex(0);
    TransmissionModeRadioGroup->SetItemIndex(1);
    SilentIntervalEdit->setText(QStringLiteral("1000"));
}

void TModbusConnectionEditForm::ValidateSerialPage()
{
    // The custom rate is checked only while Custom is chosen, so stale text in the hidden box
    // never fails.
    if (BaudRateComboBox->currentIndex() == CustomBaudRateItem)
        CheckIntegerEdit(CustomBaudRateEdit, 0, MaxCardinal);
    // Also enables EchoCheckBox only when the connection mode is Client.
    EchoCheckBox->setEnabled(ConnectionModeRadioGroup->ItemIndex() == ClientItem);
    // The hold delay is checked whatever the flow control, even while its box is disabled.
    CheckIntegerEdit(RTSHoldDelayEdit, 0, MaxCardinal);
    CheckIntegerEdit(SilentIntervalEdit, 0, MaxCardinal);
}

// The timeouts are checked in every mode, also where their boxes are off.
void TModbusConnectionEditForm::ValidateTransactionPage()
{
    const bool client = ConnectionModeRadioGroup->ItemIndex() == ClientItem;
    if (client)
        CheckIntegerEdit(RefetchDelayEdit, 0, MaxCardinal);
    CheckIntegerEdit(SendTimeoutEdit, 0, MaxCardinal);
    CheckIntegerEdit(ReceiveTimeoutEdit, 0, MaxCardinal);
    if (client) {
        // At least one retry is required, so 0 fails the check.
        CheckIntegerEdit(MaxRetriesEdit, 1, MaxCardinal);
        CheckIntegerEdit(TurnaroundDelayEdit, 0, MaxCardinal);
    }
}

void TModbusConnectionEditForm::OKButtonClick()
{
    try {
        // The serial page is checked first, so its failure is reported even while the transaction
        // page is shown.
        ValidateSerialPage();
        ValidateTransactionPage();
    } catch (...) {
        // Leaves result() at 0 (QDialog::Rejected) while the dialog stays open.
        setResult(0);
        rezidiz::HandleException(std::current_exception());
        return;
    }
    accept();
}

}  // namespace zelvo
