#pragma once
// What a live tool asks of a device component's link: whether a protocol
// runs on a serial line (one that has none is refused with a text that says
// why), and whether the chosen settings differ from those of the open link.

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

// True while the link is open with another protocol, port or address than
// the chosen ones.
bool ChosenSettingsDiffer(const TZelvoModbus& Device);

}  // namespace zelvo
