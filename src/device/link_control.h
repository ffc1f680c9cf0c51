#pragma once
// Starting and stopping a device component's link the way a user expects
// from a live tool: a start while the link is open applies the chosen
// protocol, port and address by closing and opening again; a protocol that
// has no serial line is refused with a text that says why; and one can ask
// whether the chosen settings differ from those of the open link.

#include "device/zelvo_types.h"

#include <string>

namespace zelvo {

class TZelvoModbus;

// Whether the protocol runs on a serial line (RTU, ASCII).
bool IsSerialProtocol(TModbusProtokoll Protocol);
// Whether the protocol opens a link at all: a serial line or TCP.
bool IsLinkProtocol(TModbusProtokoll Protocol);

// What the status bar says when a protocol without a link is started:
// "Kabeltest is not started: this viewer reads serial lines only".
std::string SerialLinesOnlyText(TModbusProtokoll Protocol);

// Starts the link with Device's chosen protocol, port (or TCP endpoint) and
// address, closing it first when it is open. Does nothing, returning false,
// for a protocol without a link. Errors of the link reach the caller (the
// link is closed then).
bool RestartLink(TZelvoModbus& Device);

// True while the link is open with another protocol, port or address than
// the chosen ones.
bool ChosenSettingsDiffer(const TZelvoModbus& Device);

}  // namespace zelvo
