/*
 * Turns the source's raw list into the watcher's view. Ports are sorted in human name order and
 * duplicate paths are dropped. Each port gets its by-id link, unless the source already gave one,
 * and the processes holding it from the configured proc folder. ListMachinePorts builds a
 * short-lived watcher over libudev for a single listing.
 */
#include "ports/port_watcher.h"

#include "ports/port_holders.h"

#include <algorithm>
#include <filesystem>

namespace zelvo {

namespace fs = std::filesystem;

TPortWatcher::TPortWatcher(std::unique_ptr<TPortSource> Source, TPortWatcherOptions Options)
    : FSource(std::move(Source)), FOptions(std::move(Options))
{
}

TSerialPortInfos TPortWatcher::Ports() const
{
    TSerialPortInfos Found = FSource->Ports();
    std::sort(Found.begin(), Found.end(),
              [](const TSerialPortInfo& A, const TSerialPortInfo& B) { return PortPathLess(A.Path, B.Path); });
    // std::unique drops only adjacent equals, so the sort must come first; of duplicate paths the
    // first is kept.
    Found.erase(std::unique(Found.begin(), Found.end(),
                            [](const TSerialPortInfo& A, const TSerialPortInfo& B) { return A.Path == B.Path; }),
                Found.end());
    for (TSerialPortInfo& Port : Found) {
        if (Port.ById.empty())
            Port.ById = FindByIdLink(Port.Path, FOptions.ByIdDir);
        Port.HeldBy = FindPortHolders(Port.Path, FOptions.ProcDir);
    }
    return Found;
}

std::string FindByIdLink(const std::string& Path, const std::string& ByIdDir)
{
    std::error_code Error;
    // weakly_canonical lets a path that no longer exists still be compared.
    const fs::path Target = fs::weakly_canonical(Path, Error);
    if (Error)
        return {};
    std::vector<std::string> Links;
    for (fs::directory_iterator It(ByIdDir, Error), End; !Error && It != End; It.increment(Error)) {
        std::error_code LinkError;
        // Entries that are not symbolic links cannot name a port and are skipped.
        if (!It->is_symlink(LinkError))
            continue;
        const fs::path Resolved = fs::weakly_canonical(It->path(), LinkError);
        if (!LinkError && Resolved == Target)
            Links.push_back(It->path().string());
    }
    // An adapter with several interfaces has one link each; the first by
    // name is as stable as any.
    std::sort(Links.begin(), Links.end());
    return Links.empty() ? std::string() : Links.front();
}

TSerialPortInfos ListMachinePorts()
{
    return TPortWatcher(MakeUdevPortSource()).Ports();
}

}  // namespace zelvo
