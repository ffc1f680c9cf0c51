// The settings dialog on its own: what it shows for a connection, its lists,
// accelerators, the controls that follow other controls, the defaults
// buttons and the validation that guards a page change.

#include "connection_edit_form_fixture.h"

#include <QGroupBox>
#include <QImage>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>

namespace zelvo::test {
namespace {

using namespace rezidiz;

// Collects the captions of the group's buttons in index order, so a whole list and its order can
// be compared in one expectation. An empty group gives an empty list.
QStringList Items(const TRadioGroup* Group)
{
    QStringList items;
    for (int i = 0; i < Group->Count(); ++i)
        items.append(Group->Button(i)->text());
    return items;
}

// Collects the item texts of the combo box in index order, as the radio group overload does.
QStringList Items(const QComboBox* Box)
{
    QStringList items;
    for (int i = 0; i < Box->count(); ++i)
        items.append(Box->itemText(i));
    return items;
}

// Sends a left click to the centre of the tab's rectangle on the page control's tab bar, so the
// page change goes through the tab bar's mouse handling as a user's click would. Index 0 is the
// serial page and 1 the transaction page in these tests.
void ClickTab(TModbusConnectionEditForm& Form, int Index)
{
    QTabBar* bar = Form.PageControl1->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(Index).center());
}

// The edit box looks switched off exactly when it is.
void ExpectEditEnabled(const QLineEdit* Edit, bool Enabled)
{
    // The object name goes into the failure text, because callers check several boxes in one loop.
    EXPECT_EQ(Edit->isEnabled(), Enabled) << Edit->objectName().toStdString();
    // The reference is the application's standard palette for a line edit. An enabled box must
    // paint its Base colour, and a switched-off one the active Button colour, so the form must
    // repaint boxes it disables and not only disable them.
    const QPalette standard = QApplication::palette(Edit);
    EXPECT_EQ(Edit->palette().color(QPalette::Base),
              standard.color(QPalette::Active, Enabled ? QPalette::Base : QPalette::Button))
        << Edit->objectName().toStdString();
}

// The frame end and low latency choices sit on the transaction page, below
// the timing; the picture is left in the test's temporary folder.
TEST_F(ConnectionEditFormTest, TransactionPageOffersFrameEndAndLowLatency)
{
    // RunDialog opens the dialog on the fixture's Connection and runs this script once the dialog
    // is the active modal window.
    RunDialog([](TModbusConnectionEditForm& Form) {
        Form.PageControl1->setCurrentWidget(Form.TransactionMgmtTabSheet);
        EXPECT_TRUE(Form.EarlyFrameEndCheckBox->isVisible());
        EXPECT_TRUE(Form.LowLatencyCheckBox->isVisible());
        // y() is relative to each widget's parent, so this ordering holds only as far as both
        // controls sit in the same parent.
        EXPECT_GT(Form.EarlyFrameEndCheckBox->y(), Form.TurnaroundDelayEdit->y());
        const QImage shot = Form.grab().toImage();
        EXPECT_FALSE(shot.isNull());
        // The picture goes to the folder given by gtest's TempDir. Whether the save succeeds is
        // not checked.
        shot.save(QString::fromStdString(::testing::TempDir() + "connection_settings_transaction.png"));
        // Cancel ends the dialog from within the script, so the fixture does not have to reject
        // it.
        Form.CancelButton->click();
    });
}

TEST_F(ConnectionEditFormTest, ShowsEveryValueOfTheConnectionOnTheSerialPageFirst)
{
    Connection.SetPort("/dev/ttyUSB7");
    // 31250 is not in the baud rate list, so the combo must fall back to "Custom" and show the
    // number in the custom edit.
    Connection.SetCustomBaudRate(31250);
    Connection.SetEchoQueryBeforeReply(true);
    Connection.SetDataBits(db7);
    Connection.SetParity(psOdd);
    Connection.SetStopBits(sb2);
    Connection.SetFlowControl(fcRtsToggle);
    Connection.SetRTSHoldDelay(15);
    Connection.SetDTREnabled(false);
    Connection.SetRTSEnabled(false);
    Connection.SetTransmissionMode(tmASCII);
    Connection.SetSilentInterval(250);
    Connection.SetConnectionMode(cmServer);
    Connection.SetThreadPriority(tpHigher);
    Connection.SetRefetchDelay(5);
    Connection.SetSendTimeout(1500);
    // 4294967295 is the largest 32-bit unsigned value; the edit must show all its digits.
    Connection.SetReceiveTimeout(4294967295u);
    Connection.SetMaxRetries(3);
    Connection.SetTurnaroundDelay(150);
    Connection.SetEarlyFrameEnd(true);
    Connection.SetLowLatency(true);

    RunDialog([](TModbusConnectionEditForm& Form) {
        EXPECT_EQ(Form.windowTitle(), "Test Settings");
        EXPECT_EQ(Form.PageControl1->currentWidget(), Form.SerialCommTabSheet);
        EXPECT_EQ(Form.PortComboBox->currentText(), "/dev/ttyUSB7");
        EXPECT_EQ(Form.BaudRateComboBox->currentText(), "Custom");
        EXPECT_TRUE(Form.CustomBaudRateEdit->isVisible());
        EXPECT_EQ(Form.CustomBaudRateEdit->text(), "31250");
        EXPECT_TRUE(Form.EchoCheckBox->isChecked());
        // Radio indices follow the list orders checked in the next test. db7 is item 0; psOdd,
        // sb2, fcRtsToggle, tmASCII and cmServer are each item 1; tpHigher is item 4.
        EXPECT_EQ(Form.DataBitsRadioGroup->ItemIndex(), 0);
        EXPECT_EQ(Form.ParitySchemeRadioGroup->ItemIndex(), 1);
        EXPECT_EQ(Form.StopBitsRadioGroup->ItemIndex(), 1);
        EXPECT_EQ(Form.FlowControlRadioGroup->ItemIndex(), 1);
        EXPECT_EQ(Form.RTSHoldDelayEdit->text(), "15");
        EXPECT_FALSE(Form.DTREnabledCheckBox->isChecked());
        EXPECT_FALSE(Form.RTSEnabledCheckBox->isChecked());
        EXPECT_EQ(Form.TransmissionModeRadioGroup->ItemIndex(), 1);
        EXPECT_EQ(Form.SilentIntervalEdit->text(), "250");
        EXPECT_EQ(Form.ConnectionModeRadioGroup->ItemIndex(), 1);
        EXPECT_EQ(Form.ThreadPriorityRadioGroup->ItemIndex(), 4);
        EXPECT_EQ(Form.RefetchDelayEdit->text(), "5");
        EXPECT_EQ(Form.SendTimeoutEdit->text(), "1500");
        EXPECT_EQ(Form.ReceiveTimeoutEdit->text(), "4294967295");
        EXPECT_EQ(Form.MaxRetriesEdit->text(), "3");
        EXPECT_EQ(Form.TurnaroundDelayEdit->text(), "150");
        EXPECT_TRUE(Form.EarlyFrameEndCheckBox->isChecked());
        EXPECT_TRUE(Form.LowLatencyCheckBox->isChecked());
        Form.CancelButton->click();
    });
    // LeftOpen stays false only because the script clicked Cancel itself. If it had not, the
    // fixture would have rejected the dialog and set the flag.
    EXPECT_FALSE(LeftOpen);
}

// A list's item index is the ordinal of the property, so the order matters.
TEST_F(ConnectionEditFormTest, ListsItemsInTheOrderOfTheirSettings)
{
    RunDialog([](TModbusConnectionEditForm& Form) {
        // The baud list ends with "Custom". The combo is not editable, so an unlisted rate can
        // only be entered in CustomBaudRateEdit, while the port combo accepts typed names.
        EXPECT_EQ(Items(Form.BaudRateComboBox),
                  QStringList({"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400",
                               "56000", "57600", "115200", "128000", "256000", "Custom"}));
        EXPECT_FALSE(Form.BaudRateComboBox->isEditable());
        EXPECT_TRUE(Form.PortComboBox->isEditable());
        EXPECT_EQ(Items(Form.DataBitsRadioGroup), QStringList({"7 bits", "8 bits"}));
        EXPECT_EQ(Items(Form.ParitySchemeRadioGroup), QStringList({"None", "Odd", "Even"}));
        EXPECT_EQ(Items(Form.StopBitsRadioGroup), QStringList({"1 bit", "2 bits"}));
        EXPECT_EQ(Items(Form.FlowControlRadioGroup), QStringList({"None", "RTS Toggle", "RTS/CTS", "DTR/DSR"}));
        EXPECT_EQ(Items(Form.TransmissionModeRadioGroup), QStringList({"RTU", "ASCII"}));
        EXPECT_EQ(Items(Form.ConnectionModeRadioGroup), QStringList({"Client", "Server", "Monitor"}));
        EXPECT_EQ(Items(Form.ThreadPriorityRadioGroup),
                  QStringList({"Idle", "Lowest", "Lower", "Normal", "Higher", "Highest", "Time Critical"}));
        Form.CancelButton->click();
    });
}

// Returns the text that carries the accelerator mark: a label's text or a group box's title. Any
// other control is cast to a button without a check.
QString CaptionOf(const QWidget* Control)
{
    if (auto* label = qobject_cast<const QLabel*>(Control))
        return label->text();
    if (auto* group = qobject_cast<const QGroupBox*>(Control))
        return group->title();
    return static_cast<const QAbstractButton*>(Control)->text();
}

// Alt and the marked letter of a caption take the keyboard to its box or
// group, or press its button.
TEST_F(ConnectionEditFormTest, AcceleratorsReachTheirControls)
{
    // Control holds the caption and Target must own the focus afterwards. For groups the two names
    // are the same object.
    struct TCase {
        const char* Control;
        const char* Caption;
        const char* Target;  // what gets the focus
        Qt::Key Key;
    };
    const TCase serial[] = {
        {"Label1", "Serial &Port:", "PortComboBox", Qt::Key_P},
        {"Label2", "&Baud Rate [bps]:", "BaudRateComboBox", Qt::Key_B},
        {"Label9", "RTS &Hold Delay [ms]:", "RTSHoldDelayEdit", Qt::Key_H},
        {"Label3", "Silent &Interval [character times]:", "SilentIntervalEdit", Qt::Key_I},
        {"DataBitsRadioGroup", "&Data Bits:", "DataBitsRadioGroup", Qt::Key_D},
        {"ParitySchemeRadioGroup", "P&arity:", "ParitySchemeRadioGroup", Qt::Key_A},
        {"StopBitsRadioGroup", "&Stop Bits:", "StopBitsRadioGroup", Qt::Key_S},
        {"FlowControlRadioGroup", "&Flow Control:", "FlowControlRadioGroup", Qt::Key_F},
        {"EnabledLinesGroupBox", "Enabled &Lines:", "EnabledLinesGroupBox", Qt::Key_L},
        {"TransmissionModeRadioGroup", "&Transmission Mode:", "TransmissionModeRadioGroup", Qt::Key_T},
    };
    const TCase transaction[] = {
        {"ConnectionModeRadioGroup", "&Connection Mode:", "ConnectionModeRadioGroup", Qt::Key_C},
        {"Label4", "&Refetch Delay [ms]:", "RefetchDelayEdit", Qt::Key_R},
        {"Label5", "&Send Timeout [ms]:", "SendTimeoutEdit", Qt::Key_S},
        {"Label6", "R&eceive Timeout [ms]:", "ReceiveTimeoutEdit", Qt::Key_E},
        {"Label7", "&Maximum Retries:", "MaxRetriesEdit", Qt::Key_M},
        {"Label8", "T&urnaround Delay [ms]:", "TurnaroundDelayEdit", Qt::Key_U},
        {"ThreadPriorityRadioGroup", "&Thread Priority:", "ThreadPriorityRadioGroup", Qt::Key_T},
    };
    // Under RTS Toggle the hold delay box is enabled, as FlowControlSwitchesHoldDelayAndLines
    // shows. Otherwise Alt+H could not move the focus into it.
    Connection.SetFlowControl(fcRtsToggle);  // so that the hold delay box is on
    RunDialog([&](TModbusConnectionEditForm& Form) {
        // Accelerators are shortcuts of the active window, so the form is made active before any
        // key is sent.
        QApplication::setActiveWindow(&Form);
        auto check = [&Form](const TCase& Case) {
            SCOPED_TRACE(Case.Control);
            auto* control = Form.findChild<QWidget*>(Case.Control);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(CaptionOf(control), Case.Caption);
            auto* target = Form.findChild<QWidget*>(Case.Target);
            // Only a label has a buddy to check. A group carries its own caption, so it has none.
            if (auto* label = qobject_cast<QLabel*>(control)) {
                EXPECT_EQ(label->buddy(), target);
            }
            QTest::keyClick(&Form, Case.Key, Qt::AltModifier);
            QWidget* focus = QApplication::focusWidget();
            // For a group the focus lands on one of its buttons, hence the ancestor test alongside
            // the exact match.
            EXPECT_TRUE(focus == target || target->isAncestorOf(focus));
        };
        // The serial page is current when the dialog opens, so its captions are tried first.
        for (const TCase& c : serial)
            check(c);
        EXPECT_EQ(Form.ASCIIDefaultsButton->text(), "Set AS&CII Defaults");
        // A button pressed by its accelerator clicks once its press has
        // been shown.
        QTest::keyClick(&Form, Qt::Key_C, Qt::AltModifier);
        // qWaitFor polls until the click has switched the mode to ASCII (item 1) or its timeout
        // passes. An immediate check would run before the delayed click.
        EXPECT_TRUE(QTest::qWaitFor([&Form] { return Form.TransmissionModeRadioGroup->ItemIndex() == 1; }));
        EXPECT_EQ(Form.RTUDefaultsButton->text(), "Set &RTU Defaults");
        QTest::keyClick(&Form, Qt::Key_R, Qt::AltModifier);
        // RTU defaults set the mode back to item 0, leaving the serial page as it was before the
        // transaction page is tried.
        EXPECT_TRUE(QTest::qWaitFor([&Form] { return Form.TransmissionModeRadioGroup->ItemIndex() == 0; }));

        // The transaction page reuses the letters S and T from the serial page. The cases expect
        // them to reach this page's controls once it is shown.
        ClickTab(Form, 1);
        for (const TCase& c : transaction)
            check(c);
        Form.CancelButton->click();
    });
}

TEST_F(ConnectionEditFormTest, FlowControlSwitchesHoldDelayAndLines)
{
    // Item is the flow control radio index; the three flags are the enabled states expected after
    // choosing it.
    struct TCase {
        int Item;
        bool HoldDelay;
        bool DTR;
        bool RTS;
    };
    // Only RTS Toggle enables the hold delay. The RTS check box is off under RTS Toggle and
    // RTS/CTS, and the DTR check box is off under DTR/DSR.
    const TCase cases[] = {
        {0, false, true, true},   // None
        {1, true, true, false},   // RTS Toggle
        {2, false, true, false},  // RTS/CTS
        {3, false, false, true},  // DTR/DSR
    };
    RunDialog([&](TModbusConnectionEditForm& Form) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Item);
            // Clicking the button, rather than setting the index, runs the form's reaction to a
            // user's choice.
            Form.FlowControlRadioGroup->Button(c.Item)->click();
            EXPECT_EQ(Form.Label9->isEnabled(), c.HoldDelay);
            // The hold delay label and its box must switch together, and the box must also look
            // switched off.
            ExpectEditEnabled(Form.RTSHoldDelayEdit, c.HoldDelay);
            EXPECT_EQ(Form.DTREnabledCheckBox->isEnabled(), c.DTR);
            EXPECT_EQ(Form.RTSEnabledCheckBox->isEnabled(), c.RTS);
        }
        Form.CancelButton->click();
    });
}

TEST_F(ConnectionEditFormTest, ConnectionModeSwitchesTimingFields)
{
    struct TCase {
        int Item;
        bool ClientOnly;  // refetch delay, receive timeout, retries, turnaround delay
        bool Send;
    };
    // Monitor (2) switches off every timing box, including the send timeout. Server (1) keeps only
    // the send timeout, and Client (0) enables all. Starting from Monitor makes each case change
    // the state left by the one before.
    const TCase cases[] = {{2, false, false}, {1, false, true}, {0, true, true}};
    RunDialog([&](TModbusConnectionEditForm& Form) {
        // The timing boxes are on the transaction page, so it is shown first.
        ClickTab(Form, 1);
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Item);
            Form.ConnectionModeRadioGroup->Button(c.Item)->click();
            for (QLabel* label : {Form.Label4, Form.Label6, Form.Label7, Form.Label8})
                EXPECT_EQ(label->isEnabled(), c.ClientOnly) << label->objectName().toStdString();
            for (QLineEdit* edit : {Form.RefetchDelayEdit, Form.ReceiveTimeoutEdit, Form.MaxRetriesEdit,
                                    Form.TurnaroundDelayEdit})
                ExpectEditEnabled(edit, c.ClientOnly);
            EXPECT_EQ(Form.Label5->isEnabled(), c.Send);
            ExpectEditEnabled(Form.SendTimeoutEdit, c.Send);
        }
        Form.CancelButton->click();
    });
}

TEST_F(ConnectionEditFormTest, SilentIntervalLabelNamesTheUnitWithoutConvertingTheValue)
{
    RunDialog([](TModbusConnectionEditForm& Form) {
        EXPECT_EQ(Form.Label3->text(), "Silent &Interval [character times]:");
        // Item 1 is ASCII, which changes only the unit in the caption.
        Form.TransmissionModeRadioGroup->Button(1)->click();
        EXPECT_EQ(Form.Label3->text(), "Silent &Interval [ms]:");
        // The text stays "4" after the unit change; the form does not convert the number between
        // character times and milliseconds.
        EXPECT_EQ(Form.SilentIntervalEdit->text(), "4");
        Form.TransmissionModeRadioGroup->Button(0)->click();
        EXPECT_EQ(Form.Label3->text(), "Silent &Interval [character times]:");
        Form.CancelButton->click();
    });
}

TEST_F(ConnectionEditFormTest, DefaultsButtonsSetTheLineFormatOnly)
{
    struct TCase {
        const char* Button;
        int DataBits;
        int TransmissionMode;
        const char* SilentInterval;
        const char* Label;
    };
    const TCase cases[] = {
        {"ASCIIDefaultsButton", 0, 1, "1000", "Silent &Interval [ms]:"},
        {"RTUDefaultsButton", 1, 0, "4", "Silent &Interval [character times]:"},
    };
    // These settings lie outside the defaults. The checks show that both buttons overwrite parity
    // (Even, item 2) and stop bits (1 bit, item 0) but keep the 9600 rate and RTS/CTS flow control
    // (item 2).
    Connection.SetParity(psNone);
    Connection.SetStopBits(sb2);
    Connection.SetBaudRate(br9600);
    Connection.SetFlowControl(fcRtsCts);
    RunDialog([&](TModbusConnectionEditForm& Form) {
        // RTU runs after ASCII, so its 8 bits, RTU mode and interval of 4 are seen replacing
        // ASCII's 7 bits, ASCII mode and 1000.
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Button);
            Form.findChild<QPushButton*>(c.Button)->click();
            EXPECT_EQ(Form.DataBitsRadioGroup->ItemIndex(), c.DataBits);
            EXPECT_EQ(Form.ParitySchemeRadioGroup->ItemIndex(), 2);
            EXPECT_EQ(Form.StopBitsRadioGroup->ItemIndex(), 0);
            EXPECT_EQ(Form.TransmissionModeRadioGroup->ItemIndex(), c.TransmissionMode);
            EXPECT_EQ(Form.SilentIntervalEdit->text(), c.SilentInterval);
            EXPECT_EQ(Form.Label3->text(), c.Label);
            EXPECT_EQ(Form.BaudRateComboBox->currentText(), "9600");
            EXPECT_EQ(Form.FlowControlRadioGroup->ItemIndex(), 2);
        }
        Form.CancelButton->click();
    });
}

TEST_F(ConnectionEditFormTest, DefaultsButtonsWorkOnlyOnTheSerialPage)
{
    RunDialog([](TModbusConnectionEditForm& Form) {
        EXPECT_TRUE(Form.RTUDefaultsButton->isEnabled());
        EXPECT_TRUE(Form.ASCIIDefaultsButton->isEnabled());
        // While the transaction page is shown, both defaults buttons are off, and they come back
        // with the serial page.
        ClickTab(Form, 1);
        EXPECT_EQ(Form.PageControl1->currentWidget(), Form.TransactionMgmtTabSheet);
        EXPECT_FALSE(Form.RTUDefaultsButton->isEnabled());
        EXPECT_FALSE(Form.ASCIIDefaultsButton->isEnabled());
        ClickTab(Form, 0);
        EXPECT_TRUE(Form.RTUDefaultsButton->isEnabled());
        EXPECT_TRUE(Form.ASCIIDefaultsButton->isEnabled());
        Form.CancelButton->click();
    });
}

// The page being left is checked; a bad number keeps it, with its box
// focused and the message shown.
TEST_F(ConnectionEditFormTest, LeavingAPageWithABadNumberIsRefused)
{
    // From is the page on which Box gets Text, and Message is the exact text the error recorder
    // must hold afterwards.
    struct TCase {
        int From;
        const char* Box;
        const char* Text;
        std::string Message;
    };
    // The cases cover letters in a number, a value below the minimum of 0, a retry count below its
    // minimum of 1, and an empty box, which is reported as not an integer with empty quotes.
    const TCase cases[] = {
        {0, "RTSHoldDelayEdit", "12a", NotAnIntegerMessage("12a")},
        {0, "SilentIntervalEdit", "-1", RangeMessage("0", "4294967295")},
        {1, "MaxRetriesEdit", "0", RangeMessage("1", "4294967295")},
        {1, "SendTimeoutEdit", "", NotAnIntegerMessage("")},
    };
    // RTS Toggle enables the hold delay box, so it can take the focus when refused.
    Connection.SetFlowControl(fcRtsToggle);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Box);
        // Errors is shared by all iterations, and each opens a new dialog. Clearing it lets every
        // case expect exactly one message.
        Errors.Messages.clear();
        RunDialog([&](TModbusConnectionEditForm& Form) {
            if (c.From == 1)
                ClickTab(Form, 1);
            auto* box = Form.findChild<QLineEdit*>(c.Box);
            box->setText(c.Text);
            // 1 - From is the other page of the two.
            ClickTab(Form, 1 - c.From);
            EXPECT_EQ(Form.PageControl1->currentIndex(), c.From);
            EXPECT_EQ(Form.focusWidget(), box);
            EXPECT_EQ(Errors.Messages, std::vector<std::string>{c.Message});
            // The defaults buttons follow the page that stays current, so they are enabled only
            // when the serial page is kept.
            EXPECT_EQ(Form.RTUDefaultsButton->isEnabled(), c.From == 0);
            Form.CancelButton->click();
        });
    }
}

// A box switched off by the mode is still checked on the way out, but it
// cannot take the focus.
TEST_F(ConnectionEditFormTest, DisabledTimeoutIsStillCheckedWhenLeavingThePage)
{
    // Monitor mode switches off the send timeout box, as ConnectionModeSwitchesTimingFields shows.
    Connection.SetConnectionMode(cmMonitor);
    RunDialog([this](TModbusConnectionEditForm& Form) {
        ClickTab(Form, 1);
        Form.SendTimeoutEdit->setText("soon");
        ClickTab(Form, 0);
        // Even a switched-off box with a bad number keeps the transaction page.
        EXPECT_EQ(Form.PageControl1->currentIndex(), 1);
        // Only the message is expected here; a disabled box cannot take the focus.
        EXPECT_NE(Form.focusWidget(), Form.SendTimeoutEdit);
        EXPECT_EQ(Errors.Messages, std::vector<std::string>{NotAnIntegerMessage("soon")});
        Form.CancelButton->click();
    });
}

}  // namespace
}  // namespace zelvo::test
