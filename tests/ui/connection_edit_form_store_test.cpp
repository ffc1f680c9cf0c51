// EditConnectionSettings end to end: what OK stores and what it leaves alone,
// the checks that keep the dialog open, dismissing it, and an open link over
// a pseudo-terminal that is kept open or closed and reopened as the changes
// require.

#include "connection_edit_form_fixture.h"

#include "device/zelvo_modbus.h"
#include "modbus/errors.h"
#include "modbus/serial_ports.h"
#include "support/pty_pair.h"
#include "ui/zelvo_modbus_settings.h"

#include <QRadioButton>
#include <QTest>

#include <sstream>

namespace zelvo::test {
namespace {

using namespace rezidiz;

// Every setting the dialog shows, as one line of text.
std::string Settings(const TModbusConnection& C)
{
    // Enums are cast to int so that two snapshots compare as plain numbers; tests detect any
    // stored change by comparing these strings.
    std::ostringstream text;
    text << "port=" << C.Port() << " baud=" << int(C.BaudRate()) << " custom=" << C.CustomBaudRate()
         << " echo=" << C.EchoQueryBeforeReply() << " data=" << int(C.DataBits()) << " parity=" << int(C.Parity())
         << " stop=" << int(C.StopBits()) << " flow=" << int(C.FlowControl()) << " hold=" << C.RTSHoldDelay()
         << " dtr=" << C.DTREnabled() << " rts=" << C.RTSEnabled() << " mode=" << int(C.TransmissionMode())
         << " silent=" << C.SilentInterval() << " conn=" << int(C.ConnectionMode())
         << " prio=" << int(C.ThreadPriority()) << " refetch=" << C.RefetchDelay() << " send=" << C.SendTimeout()
         << " receive=" << C.ReceiveTimeout() << " retries=" << C.MaxRetries()
         << " turnaround=" << C.TurnaroundDelay() << " early=" << C.EarlyFrameEnd() << " lowlatency=" << C.LowLatency();
    return text.str();
}

// Clicks the button at index Item as a user would, so the group's click handling runs and not only
// its stored index.
void Select(TRadioGroup* Group, int Item) { Group->Button(Item)->click(); }

// Counts the connection's closings and openings while it lives.
class TLinkEvents {
public:
    // Counts the connection's events: PortAtClose is read from the sender after the close, so it
    // shows which port was let go.
    explicit TLinkEvents(TModbusConnection& Connection) : FConnection(Connection)
    {
        Connection.OnBeforeClose = [this](TModbusConnection*) { ++Closed; };
        Connection.OnAfterClose = [this](TModbusConnection* Sender) { PortAtClose = Sender->Port(); };
        Connection.OnAfterOpen = [this](TModbusConnection*) { ++Opened; };
    }
    // The handlers capture this, and the connection outlives the counter in the link tests, so
    // they are cleared before the counter goes away.
    ~TLinkEvents()
    {
        FConnection.OnBeforeClose = nullptr;
        FConnection.OnAfterClose = nullptr;
        FConnection.OnAfterOpen = nullptr;
    }
    // Copying is deleted because the installed lambdas point at the original object.
    TLinkEvents(const TLinkEvents&) = delete;
    TLinkEvents& operator=(const TLinkEvents&) = delete;

    int Closed = 0;
    int Opened = 0;
    std::string PortAtClose;

private:
    // The connection must outlive this object.
    TModbusConnection& FConnection;
};

TEST_F(ConnectionEditFormTest, DismissingLeavesTheConnectionUnchanged)
{
    const std::pair<const char*, std::function<void(TModbusConnectionEditForm&)>> ways[] = {
        {"Cancel", [](TModbusConnectionEditForm& Form) { Form.CancelButton->click(); }},
        {"Escape", [](TModbusConnectionEditForm& Form) { QTest::keyClick(&Form, Qt::Key_Escape); }},
        {"close box", [](TModbusConnectionEditForm& Form) { Form.close(); }},
    };
    // Snapshot before the dialog, compared after each dismissal.
    const std::string before = Settings(Connection);
    for (const auto& [name, dismiss] : ways) {
        SCOPED_TRACE(name);
        // A change is made in every kind of control (combo box, defaults button, radio group,
        // check box, edit) before dismissing, so any of them leaking into the connection would
        // show in the snapshot.
        const bool stored = RunDialog([&dismiss](TModbusConnectionEditForm& Form) {
            Form.PortComboBox->setEditText("/dev/ttyUSB3");
            Form.BaudRateComboBox->setCurrentIndex(12);
            Form.ASCIIDefaultsButton->click();
            Select(Form.FlowControlRadioGroup, 1);
            Form.DTREnabledCheckBox->setChecked(false);
            Select(Form.ConnectionModeRadioGroup, 2);
            Form.ReceiveTimeoutEdit->setText("77");
            dismiss(Form);
        });
        EXPECT_FALSE(stored);
        // LeftOpen is false: the dismissal closed the dialog.
        EXPECT_FALSE(LeftOpen);
        EXPECT_EQ(Settings(Connection), before);
    }
}

TEST_F(ConnectionEditFormTest, OkStoresEveryControl)
{
    const bool stored = RunDialog([](TModbusConnectionEditForm& Form) {
        // Typed by hand, not one of the listed ports.
        Form.PortComboBox->setEditText("/dev/serial/by-id/usb-adapter-if00");
        Form.BaudRateComboBox->setCurrentIndex(12);
        Form.EchoCheckBox->setChecked(true);
        Select(Form.DataBitsRadioGroup, 0);
        Select(Form.ParitySchemeRadioGroup, 1);
        Select(Form.StopBitsRadioGroup, 1);
        Select(Form.FlowControlRadioGroup, 1);
        Form.RTSHoldDelayEdit->setText("25");
        Form.DTREnabledCheckBox->setChecked(false);
        Form.RTSEnabledCheckBox->setChecked(false);
        Select(Form.TransmissionModeRadioGroup, 1);
        Form.SilentIntervalEdit->setText("4294967295");
        Select(Form.ThreadPriorityRadioGroup, 0);
        Form.RefetchDelayEdit->setText("10");
        Form.SendTimeoutEdit->setText("2000");
        Form.ReceiveTimeoutEdit->setText("3000");
        Form.MaxRetriesEdit->setText("4294967295");
        // A leading blank is accepted, as the integer check allows surrounding spaces.
        Form.TurnaroundDelayEdit->setText(" 0");
        Form.EarlyFrameEndCheckBox->setChecked(true);
        Form.LowLatencyCheckBox->setChecked(true);
        Form.OKButton->click();
    });
    EXPECT_TRUE(stored);
    EXPECT_FALSE(LeftOpen);
    EXPECT_TRUE(Errors.Messages.empty());
    // baud=12 is the index chosen in the combo box. custom stays 19200 because no custom rate was
    // chosen. silent and retries at 4294967295 show that the upper bound is accepted.
    EXPECT_EQ(Settings(Connection),
              "port=/dev/serial/by-id/usb-adapter-if00 baud=12 custom=19200 echo=1 data=0 parity=1 stop=1 flow=1 "
              "hold=25 dtr=0 rts=0 mode=1 silent=4294967295 conn=0 prio=0 refetch=10 send=2000 receive=3000 "
              "retries=4294967295 turnaround=0 early=1 lowlatency=1");
}

// Each bad number keeps the dialog open with the message shown; nothing is
// stored.
TEST_F(ConnectionEditFormTest, OkRefusesBadNumbers)
{
    // Box is the object name of the edit, looked up with findChild.
    struct TCase {
        const char* Box;
        const char* Text;
        std::string Message;
    };
    const TCase cases[] = {
        {"MaxRetriesEdit", "0", RangeMessage("1", "4294967295")},
        {"RefetchDelayEdit", "4294967296", RangeMessage("0", "4294967295")},
        {"TurnaroundDelayEdit", "-1", RangeMessage("0", "4294967295")},
        {"ReceiveTimeoutEdit", "99999999999999999999", NotAnIntegerMessage("99999999999999999999")},
        {"SilentIntervalEdit", "1e3", NotAnIntegerMessage("1e3")},
        {"RTSHoldDelayEdit", "", NotAnIntegerMessage("")},
    };
    const std::string before = Settings(Connection);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Box);
        Errors.Messages.clear();
        RunDialog([&](TModbusConnectionEditForm& Form) {
            // A valid baud rate change goes along with each bad number. Because the snapshot must
            // stay equal to before, a refusal must keep valid changes unstored too.
            Form.BaudRateComboBox->setCurrentIndex(6);
            // findChild returns null for an unknown name, so each Box must name an existing edit.
            Form.findChild<QLineEdit*>(c.Box)->setText(c.Text);
            Form.OKButton->click();
        });
        // LeftOpen is true: the dialog was still shown when the script ended, since the refusal
        // keeps it open.
        EXPECT_TRUE(LeftOpen);
        // Exactly one message is expected per refusal, even though other boxes hold valid values.
        EXPECT_EQ(Errors.Messages, std::vector<std::string>{c.Message});
        EXPECT_EQ(Settings(Connection), before);
    }
}

TEST_F(ConnectionEditFormTest, CustomBaudRateIsCheckedAndStoredOnlyWhenChosen)
{
    // The custom edit is shown only while the custom item (index 15) is selected. A cleared edit
    // is refused, then "31250" is accepted by a second OK in the same dialog.
    RunDialog([this](TModbusConnectionEditForm& Form) {
        EXPECT_FALSE(Form.CustomBaudRateEdit->isVisible());
        Form.BaudRateComboBox->setCurrentIndex(15);
        EXPECT_TRUE(Form.CustomBaudRateEdit->isVisible());
        Form.CustomBaudRateEdit->clear();
        Form.OKButton->click();
        // After a refusal the dialog stays open, so the script can correct the box and press OK
        // again.
        EXPECT_TRUE(Form.isVisible());
        EXPECT_EQ(Errors.Messages, std::vector<std::string>{NotAnIntegerMessage("")});
        Form.CustomBaudRateEdit->setText("31250");
        Form.OKButton->click();
    });
    EXPECT_FALSE(LeftOpen);
    EXPECT_EQ(Connection.BaudRate(), brCustom);
    EXPECT_EQ(Connection.CustomBaudRate(), 31250u);

    // In the second run the custom edit is cleared but hidden by choosing index 6. The hidden edit
    // is not checked, and the stored custom rate 31250 is left as it was.
    Errors.Messages.clear();
    const bool stored = RunDialog([](TModbusConnectionEditForm& Form) {
        Form.CustomBaudRateEdit->clear();
        Form.BaudRateComboBox->setCurrentIndex(6);
        EXPECT_FALSE(Form.CustomBaudRateEdit->isVisible());
        Form.OKButton->click();
    });
    EXPECT_TRUE(stored);
    EXPECT_TRUE(Errors.Messages.empty());
    EXPECT_EQ(Connection.BaudRate(), br9600);
    EXPECT_EQ(Connection.CustomBaudRate(), 31250u);
}

// Server and monitor modes check the timeouts, but only the fields of their
// mode are stored; the client-only fields are neither checked nor stored.
TEST_F(ConnectionEditFormTest, ModesCheckAndStoreTheirOwnFields)
{
    struct TCase {
        int Mode;
        const char* BadTimeout;  // checked although it is not stored
        uint32_t SendTimeout;    // after OK
    };
    // Mode 1 (server): the bad receive timeout is refused, then the send timeout 1234 is stored.
    // Mode 2 (monitor): the bad send timeout is refused, and the send timeout stays at 1000. In
    // both modes the receive timeout keeps 1000.
    const TCase cases[] = {{1, "ReceiveTimeoutEdit", 1234}, {2, "SendTimeoutEdit", 1000}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Mode);
        // A fresh connection per case, so the untouched fields keep the defaults checked at the
        // end.
        TModbusConnection connection;
        Errors.Messages.clear();
        const bool stored = RunDialog(connection, [&](TModbusConnectionEditForm& Form) {
            Select(Form.ConnectionModeRadioGroup, c.Mode);
            Form.RefetchDelayEdit->setText("x");
            Form.MaxRetriesEdit->setText("0");
            Form.TurnaroundDelayEdit->clear();
            Form.SendTimeoutEdit->setText("1234");
            Form.ReceiveTimeoutEdit->setText("4321");
            auto* bad = Form.findChild<QLineEdit*>(c.BadTimeout);
            // The valid text is kept so that the box can be restored for the second OK.
            const QString good = bad->text();
            bad->setText("t");
            Form.OKButton->click();
            EXPECT_TRUE(Form.isVisible());
            bad->setText(good);
            Form.OKButton->click();
        });
        EXPECT_TRUE(stored);
        // Only "t" is reported: the client-only boxes ("x", "0", empty) produce no message, so
        // they were not checked.
        EXPECT_EQ(Errors.Messages, std::vector<std::string>{NotAnIntegerMessage("t")});
        EXPECT_EQ(connection.ConnectionMode(), c.Mode);
        EXPECT_EQ(connection.SendTimeout(), c.SendTimeout);
        EXPECT_EQ(connection.ReceiveTimeout(), 1000u);
        // These values stay the fresh connection's own because the client-only fields are not
        // stored in these modes.
        EXPECT_EQ(connection.RefetchDelay(), 0u);
        EXPECT_EQ(connection.MaxRetries(), 1u);
        EXPECT_EQ(connection.TurnaroundDelay(), 100u);
    }
}

// An open link over a pseudo-terminal keeps running through the settings it
// takes while open; any other change closes it, and it opens again after
// storing.
TEST_F(ConnectionEditFormTest, OpenLinkClosesForExactlyTheSettingsItRefuses)
{
    using TForm = TModbusConnectionEditForm;
    // Closes tells whether the change must close the open link and open it again, counted by
    // TLinkEvents.
    struct TCase {
        const char* Change;
        std::function<void(TForm&)> Edit;
        std::function<bool(const TModbusConnection&)> Stored;
        bool Closes;
    };
    const TCase cases[] = {
        {"baud rate", [](TForm& Form) { Form.BaudRateComboBox->setCurrentIndex(6); },
         [](const TModbusConnection& C) { return C.BaudRate() == br9600; }, false},
        {"line format",
         [](TForm& Form) {
             Select(Form.DataBitsRadioGroup, 0);
             Select(Form.ParitySchemeRadioGroup, 0);
         },
         [](const TModbusConnection& C) { return C.DataBits() == db7 && C.Parity() == psNone; }, false},
        {"timing",
         [](TForm& Form) {
             Form.ReceiveTimeoutEdit->setText("50");
             Form.SilentIntervalEdit->setText("8");
         },
         [](const TModbusConnection& C) { return C.ReceiveTimeout() == 50 && C.SilentInterval() == 8; }, false},
        {"flow control", [](TForm& Form) { Select(Form.FlowControlRadioGroup, 1); },
         [](const TModbusConnection& C) { return C.FlowControl() == fcRtsToggle; }, true},
        {"DTR", [](TForm& Form) { Form.DTREnabledCheckBox->setChecked(false); },
         [](const TModbusConnection& C) { return !C.DTREnabled(); }, true},
        {"RTS", [](TForm& Form) { Form.RTSEnabledCheckBox->setChecked(false); },
         [](const TModbusConnection& C) { return !C.RTSEnabled(); }, true},
        {"transmission mode", [](TForm& Form) { Select(Form.TransmissionModeRadioGroup, 1); },
         [](const TModbusConnection& C) { return C.TransmissionMode() == tmASCII; }, true},
        {"connection mode", [](TForm& Form) { Select(Form.ConnectionModeRadioGroup, 1); },
         [](const TModbusConnection& C) { return C.ConnectionMode() == cmServer; }, true},
    };
    // Each case gets its own pseudo-terminal and connection, so the closes and opens of one case
    // cannot affect the next.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Change);
        testsupport::TPtyPair line;
        TModbusConnection connection;
        connection.SetPort(line.SlavePath());
        connection.Open();
        // The counter is attached after Open, so Opened counts only a reopen caused by the dialog.
        TLinkEvents events(connection);
        const bool stored = RunDialog(connection, [&c](TForm& Form) {
            c.Edit(Form);
            Form.OKButton->click();
        });
        EXPECT_TRUE(stored);
        EXPECT_TRUE(c.Stored(connection));
        EXPECT_TRUE(connection.Active());
        // A change the open link takes gives 0 closes and 0 opens, and any other change gives
        // exactly 1 of each; in both cases the link ends active.
        EXPECT_EQ(events.Closed, c.Closes ? 1 : 0);
        EXPECT_EQ(events.Opened, c.Closes ? 1 : 0);
    }
}

// A connection open on a pseudo-terminal when the dialog starts.
class ConnectionEditFormLinkTest : public ConnectionEditFormTest {
protected:
    // The fixture's connection is already open on Line before each test's dialog runs.
    void SetUp() override
    {
        Connection.SetPort(Line.SlavePath());
        Connection.Open();
    }

    testsupport::TPtyPair Line;
};

TEST_F(ConnectionEditFormLinkTest, NewPortClosesStoresAndReopensThere)
{
    // A second pseudo-terminal, the new port the dialog switches to.
    testsupport::TPtyPair other;
    TLinkEvents events(Connection);
    const bool stored = RunDialog([&other](TModbusConnectionEditForm& Form) {
        Form.PortComboBox->setEditText(QString::fromStdString(other.SlavePath()));
        Form.BaudRateComboBox->setCurrentIndex(6);
        Form.OKButton->click();
    });
    EXPECT_TRUE(stored);
    EXPECT_EQ(events.Closed, 1);
    EXPECT_EQ(events.Opened, 1);
    // The close happened while the old port was still set, so the new port was stored only after
    // closing.
    EXPECT_EQ(events.PortAtClose, Line.SlavePath());
    EXPECT_TRUE(Connection.Active());
    EXPECT_EQ(Connection.Port(), other.SlavePath());
    EXPECT_EQ(Connection.BaudRate(), br9600);
    EXPECT_TRUE(ProbeSerialPort(Line.SlavePath()));    // let go
    EXPECT_FALSE(ProbeSerialPort(other.SlavePath()));  // held
}

// A custom rate of 0 passes the dialog's range but not the connection: what
// was stored before it stays, nothing after it is stored, and the link is
// open again on the new port.
TEST_F(ConnectionEditFormLinkTest, RefusedValueKeepsEarlierValuesAndReopens)
{
    testsupport::TPtyPair other;
    TLinkEvents events(Connection);
    // The inner try checks the message and rethrows, so EXPECT_THROW still sees the exception
    // escape RunDialog.
    EXPECT_THROW(
        {
            try {
                RunDialog([&other](TModbusConnectionEditForm& Form) {
                    Form.PortComboBox->setEditText(QString::fromStdString(other.SlavePath()));
                    Form.BaudRateComboBox->setCurrentIndex(15);
                    Form.CustomBaudRateEdit->setText("0");
                    Select(Form.DataBitsRadioGroup, 0);
                    Form.OKButton->click();
                });
            } catch (const ERezIdizError& E) {
                // This is the connection's own range, which starts at 1, so 0 passes the dialog
                // and is refused only when the connection stores it.
                EXPECT_STREQ(E.what(), "Value must be between 1 and 4294967295");
                throw;
            }
        },
        ERezIdizError);
    EXPECT_FALSE(LeftOpen);
    // The port was stored before the refusal, while the custom rate keeps 19200 and data bits,
    // stored after it, keep db8.
    EXPECT_EQ(Connection.Port(), other.SlavePath());
    EXPECT_EQ(Connection.BaudRate(), brCustom);
    EXPECT_EQ(Connection.CustomBaudRate(), 19200u);
    EXPECT_EQ(Connection.DataBits(), db8);
    // One close and one reopen, with the link ending active on the new port, even though storing
    // failed part way.
    EXPECT_EQ(events.Closed, 1);
    EXPECT_EQ(events.Opened, 1);
    EXPECT_TRUE(Connection.Active());
    EXPECT_FALSE(ProbeSerialPort(other.SlavePath()));
}

TEST_F(ConnectionEditFormLinkTest, PortThatCannotOpenLeavesTheNewValuesStoredAndTheLinkClosed)
{
    // Storing succeeds, but reopening on the missing port throws out of RunDialog.
    EXPECT_THROW(RunDialog([](TModbusConnectionEditForm& Form) {
                     Form.PortComboBox->setEditText("/dev/no-such-adapter");
                     Select(Form.StopBitsRadioGroup, 1);
                     Form.OKButton->click();
                 }),
                 ERezIdizError);
    // The new port and stop bits are kept although the link stays closed, and the failure reaches
    // the caller instead of Errors.
    EXPECT_FALSE(Connection.Active());
    EXPECT_EQ(Connection.Port(), "/dev/no-such-adapter");
    EXPECT_EQ(Connection.StopBits(), sb2);
    EXPECT_TRUE(Errors.Messages.empty());
}

TEST_F(ConnectionEditFormTest, SettingsOpenShowsTheDialogThenOpensWhateverTheAnswer)
{
    testsupport::TPtyPair line;
    TZelvoModbus device;
    device.oZelvoModbusConnection->SetPort(line.SlavePath());
    QString caption;
    // The zero-delay timer is queued before SettingsOpen because the modal dialog blocks. It fires
    // inside the dialog's event loop, reads its caption and dismisses it with Escape.
    QTimer::singleShot(0, [&caption] {
        QWidget* form = QApplication::activeModalWidget();
        caption = form->windowTitle();
        QTest::keyClick(form, Qt::Key_Escape);
    });
    SettingsOpen(device);
    EXPECT_EQ(caption, "Modbus Connection Settings");
    // Even after a dismissal, SettingsOpen opens the connection.
    EXPECT_TRUE(device.oZelvoModbusConnection->Active());
}

}  // namespace
}  // namespace zelvo::test
