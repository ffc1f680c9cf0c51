/*
 * Runs the modal connection settings dialog. LoadControls fills the form from the connection, an
 * optional TCP/IP page is inserted as the first tab, and the caller's Prepare hook may adjust the
 * form. On acceptance the TCP page is stored first, then StoreControls pushes each value through
 * the connection's setters. When a changed setting is one the open connection will not take, the
 * connection is closed around the store and reopened afterwards, even when a setter throws.
 */
#include "ui/edit_connection_settings.h"

#include "modbus/connection.h"
#include "modbus/exception_handler.h"
#include "ui/integer_edit_check.h"
#include "ui/modbus_connection_edit_form.h"
#include "ui/radio_group.h"
#include "ui/tcp_link_page.h"

#include <QTabWidget>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <cstdint>
#include <exception>

namespace zelvo {

namespace {

using rezidiz::TModbusConnection;

// The list item of an enumeration's value; a value without one selects the
// property's default item.
int ItemOf(int Ordinal, int Count, int DefaultItem)
{
    // An ordinal of 7 against a five-item list, or a negative ordinal, falls back to DefaultItem.
    return Ordinal >= 0 && Ordinal < Count ? Ordinal : DefaultItem;
}

void SelectItem(TRadioGroup* Group, int Ordinal, int DefaultItem)
{
    Group->SetItemIndex(ItemOf(Ordinal, Group->Count(), DefaultItem));
}

QString Decimal(uint32_t Value) { return QString::number(Value); }

// Validation has limited every number to 0..4294967295 before this is read.
uint32_t Cardinal(const QLineEdit* Edit)
{
    int64_t value = 0;
    ReadInteger(Edit->text(), value);
    return static_cast<uint32_t>(value);
}

template <typename TEnum>
TEnum Selected(const TRadioGroup* Group)
{
    // Relies on radio item N standing for ordinal N of the enumeration, the reverse of the mapping
    // ItemOf makes.
    return static_cast<TEnum>(Group->ItemIndex());
}

void LoadControls(TModbusConnectionEditForm& Form, const TModbusConnection& Connection)
{
    Form.PortComboBox->setCurrentText(QString::fromStdString(Connection.Port()));
    // The baud-rate list's item indices are the TBaudRate ordinals, with br19200 as the fallback
    // item.
    Form.BaudRateComboBox->setCurrentIndex(
        ItemOf(Connection.BaudRate(), Form.BaudRateComboBox->count(), rezidiz::br19200));
    // The custom rate is loaded whichever item is selected, but StoreControls writes it back only
    // when the custom item is chosen.
    Form.CustomBaudRateEdit->setText(Decimal(Connection.CustomBaudRate()));
    Form.EchoCheckBox->setChecked(Connection.EchoQueryBeforeReply());
    SelectItem(Form.DataBitsRadioGroup, Connection.DataBits(), rezidiz::db8);
    SelectItem(Form.ParitySchemeRadioGroup, Connection.Parity(), rezidiz::psEven);
    SelectItem(Form.StopBitsRadioGroup, Connection.StopBits(), rezidiz::sb1);
    SelectItem(Form.FlowControlRadioGroup, Connection.FlowControl(), rezidiz::fcNone);
    Form.RTSHoldDelayEdit->setText(Decimal(Connection.RTSHoldDelay()));
    Form.DTREnabledCheckBox->setChecked(Connection.DTREnabled());
    Form.RTSEnabledCheckBox->setChecked(Connection.RTSEnabled());
    SelectItem(Form.TransmissionModeRadioGroup, Connection.TransmissionMode(), rezidiz::tmRTU);
    Form.SilentIntervalEdit->setText(Decimal(Connection.SilentInterval()));
    SelectItem(Form.ConnectionModeRadioGroup, Connection.ConnectionMode(), rezidiz::cmClient);
    SelectItem(Form.ThreadPriorityRadioGroup, Connection.ThreadPriority(), rezidiz::tpNormal);
    Form.RefetchDelayEdit->setText(Decimal(Connection.RefetchDelay()));
    Form.SendTimeoutEdit->setText(Decimal(Connection.SendTimeout()));
    Form.ReceiveTimeoutEdit->setText(Decimal(Connection.ReceiveTimeout()));
    Form.MaxRetriesEdit->setText(Decimal(Connection.MaxRetries()));
    Form.TurnaroundDelayEdit->setText(Decimal(Connection.TurnaroundDelay()));
    Form.EarlyFrameEndCheckBox->setChecked(Connection.EarlyFrameEnd());
    Form.LowLatencyCheckBox->setChecked(Connection.LowLatency());
}

// The settings a connection refuses to change while it is open.
bool MustCloseToStore(const TModbusConnectionEditForm& Form, const TModbusConnection& Connection)
{
    // A closed connection, or one in design state, takes every setting, so nothing needs closing.
    if (!Connection.Active() || Connection.ComponentState().Has(rezidiz::csDesigning))
        return false;
    // Only six settings count here: port, flow control, DTR, RTS, transmission mode and connection
    // mode. Every other field is stored into the open connection directly.
    return Form.PortComboBox->currentText().toStdString() != Connection.Port() ||
           Form.FlowControlRadioGroup->ItemIndex() != Connection.FlowControl() ||
           Form.DTREnabledCheckBox->isChecked() != Connection.DTREnabled() ||
           Form.RTSEnabledCheckBox->isChecked() != Connection.RTSEnabled() ||
           Form.TransmissionModeRadioGroup->ItemIndex() != Connection.TransmissionMode() ||
           Form.ConnectionModeRadioGroup->ItemIndex() != Connection.ConnectionMode();
}

// Each value goes through its setter, in this order, so that a refusal
// leaves everything before it stored.
void StoreControls(const TModbusConnectionEditForm& Form, TModbusConnection& Connection)
{
    Connection.SetPort(Form.PortComboBox->currentText().toStdString());
    const int baudRate = Form.BaudRateComboBox->currentIndex();
    // The combo box's index is cast straight to TBaudRate, which matches the item order
    // LoadControls relies on.
    Connection.SetBaudRate(static_cast<rezidiz::TBaudRate>(baudRate));
    if (baudRate == CustomBaudRateItem)
        Connection.SetCustomBaudRate(Cardinal(Form.CustomBaudRateEdit));
    Connection.SetEchoQueryBeforeReply(Form.EchoCheckBox->isChecked());
    Connection.SetDataBits(Selected<rezidiz::TDataBits>(Form.DataBitsRadioGroup));
    Connection.SetParity(Selected<rezidiz::TParityScheme>(Form.ParitySchemeRadioGroup));
    Connection.SetStopBits(Selected<rezidiz::TStopBits>(Form.StopBitsRadioGroup));
    Connection.SetFlowControl(Selected<rezidiz::TFlowControl>(Form.FlowControlRadioGroup));
    Connection.SetRTSHoldDelay(Cardinal(Form.RTSHoldDelayEdit));
    Connection.SetDTREnabled(Form.DTREnabledCheckBox->isChecked());
    Connection.SetRTSEnabled(Form.RTSEnabledCheckBox->isChecked());
    Connection.SetTransmissionMode(Selected<rezidiz::TTransmissionMode>(Form.TransmissionModeRadioGroup));
    Connection.SetSilentInterval(Cardinal(Form.SilentIntervalEdit));
    Connection.SetConnectionMode(Selected<rezidiz::TConnectionMode>(Form.ConnectionModeRadioGroup));
    Connection.SetThreadPriority(Selected<rezidiz::TThreadPriority>(Form.ThreadPriorityRadioGroup));
    Connection.SetEarlyFrameEnd(Form.EarlyFrameEndCheckBox->isChecked());
    Connection.SetLowLatency(Form.LowLatencyCheckBox->isChecked());
    // Timing fields reach the connection only in the modes that use them. The refetch delay,
    // receive timeout, retries and turnaround delay are stored only for a client, and the send
    // timeout for a client or a server. In any other mode these edits are left unread.
    const int mode = Form.ConnectionModeRadioGroup->ItemIndex();
    if (mode == ClientItem)
        Connection.SetRefetchDelay(Cardinal(Form.RefetchDelayEdit));
    if (mode == ClientItem || mode == ServerItem)
        Connection.SetSendTimeout(Cardinal(Form.SendTimeoutEdit));
    if (mode == ClientItem) {
        Connection.SetReceiveTimeout(Cardinal(Form.ReceiveTimeoutEdit));
        Connection.SetMaxRetries(Cardinal(Form.MaxRetriesEdit));
        Connection.SetTurnaroundDelay(Cardinal(Form.TurnaroundDelayEdit));
    }
}

}  // namespace

bool EditConnectionSettings(TModbusConnection& Connection, const QString& Caption, rezidiz::TTcpLinkSettings* Tcp,
                            const std::function<void(TModbusConnectionEditForm&)>& Prepare, QWidget* Parent)
{
    TModbusConnectionEditForm form(Parent);
    form.setWindowTitle(Caption);
    LoadControls(form, Connection);
    TTcpLinkPage* tcpPage = nullptr;
    if (Tcp) {
        tcpPage = new TTcpLinkPage;
        tcpPage->Load(*Tcp);
        // Inserted at index 0 and made current, so the dialog opens on the TCP settings.
        form.PageControl1->insertTab(0, tcpPage, QStringLiteral("TCP/IP"));
        form.PageControl1->setCurrentWidget(tcpPage);
    }
    // Prepare runs after loading, so whatever it sets on the form replaces the connection's values
    // shown there.
    if (Prepare)
        Prepare(form);
    if (form.exec() != QDialog::Accepted)
        return false;
    // The TCP settings are stored before the serial ones, so a setter that refuses below still
    // leaves them changed.
    if (tcpPage)
        tcpPage->Store(*Tcp);

    // Decided before any setter runs, by comparing the form with the still-unchanged connection.
    const bool reopen = MustCloseToStore(form, Connection);
    if (reopen)
        Connection.Close();
    try {
        StoreControls(form, Connection);
    } catch (...) {
        if (reopen) {
            // The setter's refusal is what the caller hears about; a failure
            // to reopen on top of it still reaches the error display.
            try {
                Connection.Open();
            } catch (...) {
                rezidiz::HandleException(std::current_exception());
            }
        }
        // Rethrows the setter's exception after the reopen attempt, so the caller hears of the
        // refusal rather than getting a return value.
        throw;
    }
    // This Open is outside the try, so if it throws, the stored settings stay and the exception
    // reaches the caller.
    if (reopen)
        Connection.Open();
    return true;
}

}  // namespace zelvo
