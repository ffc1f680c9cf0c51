/*
 * Scans /proc for other processes with a descriptor on a device. Each numeric entry other than
 * this process has its fd links read, never opened, and compared with the device path, both
 * resolved and as given. Matches come back sorted by pid, each named by its comm line, or "?" when
 * that line is empty.
 */
#include "ports/port_holders.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace zelvo {

namespace fs = std::filesystem;

namespace {

// Only all-digit names under /proc are processes; every other entry is skipped.
bool IsPid(const std::string& Name)
{
    return !Name.empty() && std::all_of(Name.begin(), Name.end(), [](char C) { return C >= '0' && C <= '9'; });
}

std::string Canonical(const std::string& Path)
{
    std::error_code Error;
    const fs::path Resolved = fs::canonical(Path, Error);
    return Error ? Path : Resolved.string();
}

}  // namespace

std::vector<TPortHolder> FindPortHolders(const std::string& Path, const std::string& ProcDir)
{
    std::vector<TPortHolder> Holders;
    const std::string Target = Canonical(Path);
    const std::string Self = std::to_string(::getpid());
    std::error_code Error;
    for (fs::directory_iterator Process(ProcDir, Error), End; !Error && Process != End; Process.increment(Error)) {
        const std::string Pid = Process->path().filename().string();
        if (!IsPid(Pid) || Pid == Self)
            continue;
        // Descriptors are symbolic links to what they have open; reading a
        // link opens nothing.
        std::error_code FdError;
        bool Holds = false;
        // An fd folder that cannot be read, as with another user's process when not root, yields
        // no links and so no match; the loop stops at the first link that matches.
        for (fs::directory_iterator Fd(Process->path() / "fd", FdError), FdEnd; !FdError && Fd != FdEnd && !Holds;
             Fd.increment(FdError)) {
            std::error_code LinkError;
            const fs::path Link = fs::read_symlink(Fd->path(), LinkError);
            Holds = !LinkError && (Link == Target || Link == Path);
        }
        if (!Holds)
            continue;
        std::string Program;
        std::getline(std::ifstream(Process->path() / "comm"), Program);
        Holders.push_back({std::stoi(Pid), Program.empty() ? "?" : Program});
    }
    std::sort(Holders.begin(), Holders.end(), [](const TPortHolder& A, const TPortHolder& B) { return A.Pid < B.Pid; });
    return Holders;
}

}  // namespace zelvo
