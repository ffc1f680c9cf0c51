/*
 * Runs the serial connection-settings dialog for the device and carries its result over to the
 * live link. EditLineProfile fills a closed connection copy from the device's settings for the
 * protocol shown, lets the dialog edit it, and packs the result as a TLineProfileChoice.
 * ApplyLineProfile then stores the profile and port on the device. It decides whether the open
 * link takes the extras in place or is opened again through the poll service. TLinkExtras divides
 * the connection's remaining settings into those an open connection takes and those that need it
 * closed.
 */
#include "ui/line_profile_edit.h"

#include "device/link_control.h"
#include "device/zelvo_modbus.h"
#include "modbus/connection.h"
#include "modbus/errors.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"
#include "ui/edit_connection_settings.h"
#include "ui/modbus_connection_edit_form.h"
#include "ui/zelvo_modbus_settings.h"

#include <exception>

namespace zelvo {

namespace {

TModbusProtokoll ProtocolOf(rezidiz::TTransmissionMode Mode)
{
    // Any protocol other than ASCII, TCP included, maps to RTU mode.
    return Mode == rezidiz::tmASCII ? mbpAscii : mbpRTU;
}

rezidiz::TTransmissionMode ModeOf(TModbusProtokoll Protocol)
{
    return Protocol == mbpAscii ? rezidiz::tmASCII : rezidiz::tmRTU;
}

}  // namespace

TLinkExtras TLinkExtras::From(const rezidiz::TModbusConnection& Connection)
{
    TLinkExtras Extras;
    Extras.DTREnabled = Connection.DTREnabled();
    Extras.RTSEnabled = Connection.RTSEnabled();
    Extras.ConnectionMode = Connection.ConnectionMode();
    Extras.ThreadPriority = Connection.ThreadPriority();
    Extras.RefetchDelay = Connection.RefetchDelay();
    Extras.TurnaroundDelay = Connection.TurnaroundDelay();
    Extras.EarlyFrameEnd = Connection.EarlyFrameEnd();
    Extras.LowLatency = Connection.LowLatency();
    return Extras;
}

void TLinkExtras::ApplyWhileOpen(rezidiz::TModbusConnection& Connection) const
{
    // DTR, RTS and the connection mode are left alone here, since only a closed connection takes
    // them.
    Connection.SetThreadPriority(ThreadPriority);
    Connection.SetRefetchDelay(RefetchDelay);
    Connection.SetTurnaroundDelay(TurnaroundDelay);
    Connection.SetEarlyFrameEnd(EarlyFrameEnd);
    Connection.SetLowLatency(LowLatency);
}

void TLinkExtras::ApplyTo(rezidiz::TModbusConnection& Connection) const
{
    // The settings that need a closed connection go first, then the same ones ApplyWhileOpen sets.
    Connection.SetDTREnabled(DTREnabled);
    Connection.SetRTSEnabled(RTSEnabled);
    Connection.SetConnectionMode(ConnectionMode);
    ApplyWhileOpen(Connection);
}

bool TLinkExtras::NeedClosing(const rezidiz::TModbusConnection& Connection) const
{
    // Low latency is asked of the driver when the port opens.
    return DTREnabled != Connection.DTREnabled() || RTSEnabled != Connection.RTSEnabled() ||
           ConnectionMode != Connection.ConnectionMode() || LowLatency != Connection.LowLatency();
}

TModbusProtokoll ProfileToEdit(const TZelvoModbus& Device)
{
    // For a non-serial protocol an open link's transmission mode decides the profile shown; a
    // closed link gives RTU.
    if (IsSerialProtocol(Device.iModbusProtokoll))
        return Device.iModbusProtokoll;
    const rezidiz::TModbusConnection& Link = *Device.oZelvoModbusConnection;
    return Link.Active() ? ProtocolOf(Link.TransmissionMode()) : mbpRTU;
}

std::optional<TLineProfileChoice> EditLineProfile(const TZelvoModbus& Device, QWidget* Parent)
{
    const TModbusProtokoll Shown = ProfileToEdit(Device);
    const rezidiz::TModbusConnection& Link = *Device.oZelvoModbusConnection;
    // A closed copy: the dialog never closes or opens the link itself.
    rezidiz::TModbusConnection Copy;
    Copy.SetPort(Device.SelectedComPort());
    Copy.SetTransmissionMode(ModeOf(Shown));
    Device.LineSettings(Shown).ApplyTo(Copy);
    TLinkExtras::From(Link).ApplyTo(Copy);
    Copy.SetInterCharacterTimeout(Link.InterCharacterTimeout());

    bool Confirmed = false;
    try {
        Confirmed = EditConnectionSettings(
            Copy, QString::fromLatin1(ConnectionSettingsCaption), nullptr,
            [Shown](TModbusConnectionEditForm& Form) { Form.NameProfile(Shown == mbpAscii ? AsciiItem : RtuItem); },
            Parent);
    } catch (const std::exception& E) {
        // Whatever a setter in the dialog refuses reaches the caller as ERezIdizError with this
        // prefix. Cancel does not come here.
        throw rezidiz::ERezIdizError(std::string("The connection settings were not taken: ") + E.what());
    }
    if (!Confirmed)
        return std::nullopt;
    TLineProfileChoice Choice;
    Choice.Protocol = ProtocolOf(Copy.TransmissionMode());
    // True only when the mode chosen differs both from the device's protocol and from the one
    // shown. Example: device RTU, shown RTU, ASCII chosen, so Protocol is ASCII and the switch is
    // true. Choosing the shown protocol never switches.
    Choice.SwitchesProtocol = Choice.Protocol != Device.iModbusProtokoll && Choice.Protocol != Shown;
    Choice.Line = TZelvoLineSettings::From(Copy);
    Choice.Port = Copy.Port();
    Choice.Extras = TLinkExtras::From(Copy);
    return Choice;
}

void ApplyLineProfile(const TLineProfileChoice& Choice, TPollService& Poll)
{
    TZelvoModbus& Device = Poll.Session().Device();
    rezidiz::TModbusConnection& Link = Poll.Session().Connection();
    // The chosen protocol's line settings are kept even when the link is not changed now.
    Device.SetLineSettings(Choice.Protocol, Choice.Line);
    if (Choice.SwitchesProtocol)
        Device.iModbusProtokoll = Choice.Protocol;
    // An empty port in the choice leaves the selection as it is.
    if (!Choice.Port.empty() && Choice.Port != Device.SelectedComPort())
        Device.SelectComPort(Choice.Port);
    if (!Link.Active()) {
        // The next opening, the user's or the service's, starts with them.
        Choice.Extras.ApplyTo(Link);
        return;
    }
    // Any of these differing means the open line runs on other settings than the choice: the
    // closing extras, the mode, the line settings or the port.
    const bool Differs = Choice.Extras.NeedClosing(Link) || ProtocolOf(Link.TransmissionMode()) != Choice.Protocol ||
                         TZelvoLineSettings::From(Link) != Choice.Line || Link.Port() != Device.SelectedComPort();
    // Settings of a protocol the link does not use wait for its next start.
    const bool InUse = Choice.Protocol == Device.iModbusProtokoll && IsSerialProtocol(Device.iModbusProtokoll);
    if (!Differs || !InUse) {
        // Example: editing the ASCII profile while RTU is in use keeps the ASCII settings for
        // later and sets only the open-able extras now.
        Choice.Extras.ApplyWhileOpen(Link);
        return;
    }
    // The callback runs while the line is closed, which is when ApplyTo may set DTR, RTS and the
    // mode.
    Poll.OpenLine([&] { Choice.Extras.ApplyTo(Link); });
}

}  // namespace zelvo
