#pragma once
// The device component's settings command. TZelvoModbus knows no user
// interface, so the command that shows the dialog for its connection lives
// here, on the viewer's side.

namespace zelvo {

class TZelvoModbus;

inline constexpr const char* ConnectionSettingsCaption = "Modbus Connection Settings";

// Shows the connection settings dialog for Device's connection, then opens
// the connection, whether the dialog was confirmed or cancelled. Errors of
// storing or opening reach the caller.
void SettingsOpen(TZelvoModbus& Device);

}  // namespace zelvo
