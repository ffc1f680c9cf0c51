/*
 * Works out the default store path from the environment and creates the folder that path needs
 * before the store file is opened.
 */
#include "store/store_location.h"

#include "common/settings_location.h"

#include <cstdlib>
#include <filesystem>

namespace zelvo {

std::string DefaultStorePath()
{
    std::string Base;
    // A $XDG_DATA_HOME that does not start with '/' is ignored, and $HOME is used instead.
    if (const char* Data = std::getenv("XDG_DATA_HOME"); Data && Data[0] == '/')
        Base = Data;
    else if (const char* Home = std::getenv("HOME"); Home && Home[0] != '\0')
        Base = std::string(Home) + "/.local/share";
    if (Base.empty())
        return {};
    return AddPathDelimiter(Base) + DataFolderName + "/" + DefaultStoreFileName;
}

void MakeStoreFolder(const std::string& Path)
{
    // A bare file name has an empty parent path, so nothing is created for it.
    const std::filesystem::path Folder = std::filesystem::path(Path).parent_path();
    std::error_code Ignored;  // opening the file then says what is wrong
    if (!Folder.empty())
        std::filesystem::create_directories(Folder, Ignored);
}

}  // namespace zelvo
