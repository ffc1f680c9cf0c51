/*
 * Creates a uniquely named folder under the system's temporary directory for one test and removes
 * it, with its contents, when destroyed; two helpers read and write whole files byte for byte.
 */
#pragma once
// A fresh folder for one test, removed with everything in it afterwards.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace zelvo {

class TTempDir {
public:
    TTempDir()
    {
        std::string Pattern = (std::filesystem::temp_directory_path() / "zelvo-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the string's own buffer, so afterwards Pattern holds the
        // real folder name.
        if (!mkdtemp(Pattern.data()))
            throw std::runtime_error("no temporary folder");
        FPath = Pattern;
    }
    ~TTempDir()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code Ignored;
        std::filesystem::remove_all(FPath, Ignored);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    std::string File(const std::string& Name) const { return (FPath / Name).string(); }

private:
    std::filesystem::path FPath;
};

inline std::string ReadTextFile(const std::string& Name)
{
    std::ifstream In(Name, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

inline void WriteTextFile(const std::string& Name, const std::string& Text)
{
    std::ofstream(Name, std::ios::binary) << Text;
}

}  // namespace zelvo
