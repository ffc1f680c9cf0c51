#pragma once
// A folder with a file system mounted on it for one test: a small tmpfs (a
// disk that fills) or a bind mount (made read-only and writable again).
// Mounting needs root; without it the making says why.

#include "support/temp_dir.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace testsupport {

using zelvo::TTempDir;

class TMountedFolder {
public:
    // A tmpfs of SizeKiB, or a bind mount of Source.
    static std::unique_ptr<TMountedFolder> Tmpfs(size_t SizeKiB, std::string& Why)
    {
        auto Folder = std::unique_ptr<TMountedFolder>(new TMountedFolder);
        const std::string Options = "size=" + std::to_string(SizeKiB) + "k";
        if (mount("tmpfs", Folder->Path().c_str(), "tmpfs", 0, Options.c_str()) != 0) {
            Why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return nullptr;
        }
        Folder->FMounted = true;
        return Folder;
    }
    static std::unique_ptr<TMountedFolder> Bind(const std::string& Source, std::string& Why)
    {
        auto Folder = std::unique_ptr<TMountedFolder>(new TMountedFolder);
        if (mount(Source.c_str(), Folder->Path().c_str(), nullptr, MS_BIND, nullptr) != 0) {
            Why = std::string("cannot bind-mount a folder: ") + std::strerror(errno);
            return nullptr;
        }
        Folder->FMounted = true;
        return Folder;
    }
    ~TMountedFolder()
    {
        if (FMounted)
            umount2(Path().c_str(), MNT_DETACH);
    }
    std::string Path() const { return FDir.Path().string(); }
    std::string File(const std::string& Name) const { return FDir.File(Name); }
    // A bind mount made read-only or writable again.
    bool SetReadOnly(bool ReadOnly)
    {
        return mount(nullptr, Path().c_str(), nullptr, MS_REMOUNT | MS_BIND | (ReadOnly ? MS_RDONLY : 0), nullptr) == 0;
    }

private:
    TMountedFolder() = default;
    TTempDir FDir;
    bool FMounted = false;
};

}  // namespace testsupport
