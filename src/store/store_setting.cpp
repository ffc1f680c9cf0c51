/*
 * Reads and writes the [Store] settings section and resolves its file setting to a path.
 */
#include "store/store_setting.h"

#include "common/ini_file.h"
#include "store/store_location.h"

namespace zelvo {
namespace {

constexpr const char* StoreSection = "Store";

}  // namespace

TStoreSetting ReadStoreSetting(const TIniFile& Ini)
{
    TStoreSetting Setting;
    // A missing Enabled key reads as 1, so storing is on by default; any nonzero value counts as
    // on.
    Setting.Enabled = Ini.ReadInteger(StoreSection, "Enabled", 1) != 0;
    Setting.File = Ini.ReadString(StoreSection, "File", "");
    return Setting;
}

void WriteStoreSetting(TIniFile& Ini, const TStoreSetting& Setting)
{
    Ini.WriteInteger(StoreSection, "Enabled", Setting.Enabled ? 1 : 0);
    Ini.WriteString(StoreSection, "File", Setting.File);
}

std::string StorePathOf(const TStoreSetting& Setting)
{
    return Setting.File.empty() ? DefaultStorePath() : Setting.File;
}

}  // namespace zelvo
