#pragma once
// Whether polling starts at launch. Asked for (`--poll`, `--demo`), it
// starts on whatever line is chosen. Resumed because it was on at the last
// exit, it starts only on the line it ran on then: a line named anew (a
// `--port` that is not the saved one) opens idle, so that the viewer never
// becomes a second master on a live bus before the user could choose
// Listen only. The settings file says polling was on only when it ran on the
// port it keeps.

#include <string>

namespace zelvo {

enum TLaunchPolling {
    lpStay,      // nothing to start
    lpStart,     // start polling
    lpIdleLine,  // polling was on, but on another line: this one stays idle
};

// SavedPort: the port the settings file chose (polling was on there when
// WasPolling); LaunchPort: the one chosen now.
TLaunchPolling LaunchPolling(bool Asked, bool WasPolling, const std::string& SavedPort,
                             const std::string& LaunchPort);

// What the settings file keeps as "polling was on": polling runs, and on the
// port kept beside it (the line's port is LinePort, the chosen one
// ChosenPort; the grid may show another than the line uses).
bool KeepsPollingOn(bool Polling, const std::string& LinePort, const std::string& ChosenPort);

// The status text of a line that opens idle.
std::string IdleLineText(const std::string& LaunchPort, const std::string& SavedPort);

}  // namespace zelvo
