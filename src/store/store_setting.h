#pragma once
// Where the viewer keeps its store, as section [Store] of its settings file:
//   Enabled=1    readings and journal go to the store (0: nothing is stored)
//   File=PATH    the store file; empty or missing: the default file in the
//                user's data folder (see store_location.h)

#include <string>

namespace zelvo {

class TIniFile;

struct TStoreSetting {
    bool Enabled = true;
    std::string File{};  // as set; empty for the default file
};

TStoreSetting ReadStoreSetting(const TIniFile& Ini);
void WriteStoreSetting(TIniFile& Ini, const TStoreSetting& Setting);
// The file the setting names: File, or the default file (empty when no data
// folder is known).
std::string StorePathOf(const TStoreSetting& Setting);

}  // namespace zelvo
