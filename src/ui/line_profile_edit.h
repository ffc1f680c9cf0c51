#pragma once
// Connection -> Connection settings... in the viewer. The dialog edits the
// line settings kept for one protocol, RTU or ASCII (the grid's to begin
// with), and says which; choosing the other transmission mode there edits
// that protocol's settings and makes it the grid's protocol on OK. It works
// on a copy of the link's connection, so that nothing of an open link
// changes while the dialog is open; the choice is applied afterwards through
// the poll service, which opens an open line again with it.

#include "device/zelvo_line_settings.h"
#include "device/zelvo_types.h"
#include "modbus/connection_types.h"

#include <cstdint>
#include <optional>
#include <string>

class QWidget;

namespace rezidiz {
class TModbusConnection;
}

namespace zelvo {

class TPollService;
class TZelvoModbus;

// The connection's settings that no protocol's profile keeps: they stay
// with the link for the rest of the run.
struct TLinkExtras {
    bool DTREnabled = true;
    bool RTSEnabled = true;
    rezidiz::TConnectionMode ConnectionMode = rezidiz::cmClient;
    rezidiz::TThreadPriority ThreadPriority = rezidiz::tpNormal;
    uint32_t RefetchDelay = 0;
    uint32_t TurnaroundDelay = 0;
    bool EarlyFrameEnd = false;
    bool LowLatency = false;

    bool operator==(const TLinkExtras&) const = default;

    static TLinkExtras From(const rezidiz::TModbusConnection& Connection);
    // Those a connection takes while it is open.
    void ApplyWhileOpen(rezidiz::TModbusConnection& Connection) const;
    // All of them; the connection must be closed.
    void ApplyTo(rezidiz::TModbusConnection& Connection) const;
    // Whether Connection needs closing to take them.
    bool NeedClosing(const rezidiz::TModbusConnection& Connection) const;
};

struct TLineProfileChoice {
    TModbusProtokoll Protocol = mbpRTU;  // whose settings these are
    bool SwitchesProtocol = false;        // the grid's protocol was another
    TZelvoLineSettings Line;
    std::string Port;
    TLinkExtras Extras;
};

// The protocol whose settings the dialog shows first: the grid's, for a
// protocol without a serial line that of the open link, else RTU.
TModbusProtokoll ProfileToEdit(const TZelvoModbus& Device);

// Shows the dialog; the choice on OK, nothing when it was cancelled. Raises
// what a setter refused, saying that the settings were not taken.
std::optional<TLineProfileChoice> EditLineProfile(const TZelvoModbus& Device, QWidget* Parent);

// Keeps Choice's settings for its protocol, makes protocol and port the
// grid's, and opens a line that is open again when it is to change (polling
// goes on). Errors of opening reach the caller.
void ApplyLineProfile(const TLineProfileChoice& Choice, TPollService& Poll);

}  // namespace zelvo
