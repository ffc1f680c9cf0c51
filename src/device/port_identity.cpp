/*
 * Canonicalises Port, then each entry in Root's by-id and then by-path folders, and returns the
 * first entry leading to the same target. An error resolving Port gives an empty result, and a
 * missing folder is skipped.
 */
#include "device/port_identity.h"

#include <filesystem>

namespace zelvo {

std::string StablePortIdentity(const std::string& Port, const std::string& Root)
{
    namespace fs = std::filesystem;
    std::error_code Error;
    const fs::path Target = fs::canonical(Port, Error);
    if (Error)
        return {};
    for (const char* Folder : {"by-id", "by-path"}) {
        for (const auto& Entry : fs::directory_iterator(fs::path(Root) / Folder, Error)) {
            std::error_code Ignored;
            if (fs::canonical(Entry.path(), Ignored) == Target)
                return Entry.path().string();
        }
    }
    return {};
}

}  // namespace zelvo
