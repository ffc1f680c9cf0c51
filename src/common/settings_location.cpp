/*
 * Picks the settings file path: beside the executable unless its normalised path starts with /usr/
 * or /opt/, otherwise in the data folder under the user's configuration folder, which comes from
 * XDG_CONFIG_HOME or HOME.
 */
#include "common/settings_location.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace zelvo {
namespace {

// Where installed programs live on Linux (/usr/local lies inside /usr).
constexpr std::array<std::string_view, 2> InstallationPrefixes{"/usr/", "/opt/"};

std::string Environment(const char* Name)
{
    const char* Value = std::getenv(Name);
    return Value ? std::string(Value) : std::string();
}

}  // namespace

std::string AddPathDelimiter(const std::string& Path)
{
    if (Path.empty() || Path.back() == '/')
        return Path;
    return Path + '/';
}

std::string GetAppDataFolder()
{
    const std::string ConfigHome = Environment("XDG_CONFIG_HOME");
    // An empty or relative XDG_CONFIG_HOME falls through to HOME; no trailing slash is added here.
    if (!ConfigHome.empty() && ConfigHome.front() == '/')
        return ConfigHome;
    const std::string Home = Environment("HOME");
    if (Home.empty())
        return {};
    return AddPathDelimiter(Home) + ".config";
}

std::string GetDataFolder()
{
    // With neither variable known, AddPathDelimiter keeps the empty folder empty, so the result is
    // the relative "ZelvoDatenlogger/".
    return AddPathDelimiter(GetAppDataFolder()) + DataFolderName + '/';
}

bool RunsOutsideProgramFiles(const std::string& ExecutablePath)
{
    // Normalising first makes "/opt/../home/x/app" compare as "/home/x/app", so dot segments
    // cannot move a path across a prefix.
    const std::string Path = std::filesystem::path(ExecutablePath).lexically_normal().string();
    for (std::string_view Prefix : InstallationPrefixes)
        if (Path.starts_with(Prefix))
            return false;
    return true;
}

std::string SettingsFileFor(const std::string& ExecutablePath)
{
    // A bare file name has an empty parent, giving just the settings file name, relative to the
    // working directory.
    if (RunsOutsideProgramFiles(ExecutablePath))
        return AddPathDelimiter(std::filesystem::path(ExecutablePath).parent_path().string()) + SettingsFileName;
    return GetDataFolder() + SettingsFileName;
}

}  // namespace zelvo
