#pragma once
// Where a store file goes when none is named: the user's data folder
// ($XDG_DATA_HOME when set to an absolute path, else ~/.local/share) under
// "ZelvoDatenlogger", file "store.db".

#include <string>

namespace zelvo {

inline constexpr const char* DefaultStoreFileName = "store.db";

// Empty when neither $XDG_DATA_HOME nor $HOME is known.
std::string DefaultStorePath();
// Makes the folder of Path when it is missing (for the default file).
void MakeStoreFolder(const std::string& Path);

}  // namespace zelvo
