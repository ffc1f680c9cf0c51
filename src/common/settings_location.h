#pragma once
// Where the viewer keeps its settings file "ZelvoModbusViewer.dat": beside
// its executable, unless the program is installed (runs from /usr, /usr/local
// or /opt); then in the user's configuration folder under "ZelvoDatenlogger".

#include <string>

namespace zelvo {

inline constexpr const char* SettingsFileName = "ZelvoModbusViewer.dat";
inline constexpr const char* DataFolderName = "ZelvoDatenlogger";

// Path with a "/" appended, unless it is empty or ends with one already.
std::string AddPathDelimiter(const std::string& Path);

// The user's configuration folder: $XDG_CONFIG_HOME when set to an absolute
// path, else $HOME/.config; empty when neither is known.
std::string GetAppDataFolder();
// GetAppDataFolder() + "/ZelvoDatenlogger/".
std::string GetDataFolder();

// Whether ExecutablePath lies outside the installation prefixes.
bool RunsOutsideProgramFiles(const std::string& ExecutablePath);

// The settings file for a program whose executable is ExecutablePath.
std::string SettingsFileFor(const std::string& ExecutablePath);

}  // namespace zelvo
