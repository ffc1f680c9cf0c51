#include "common/ini_file.h"

#define SI_CONVERT_ICU
#include <SimpleIni.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

namespace zelvo {

namespace {

namespace fs = std::filesystem;

// UTF-8 file, one value per key, no multi-line values: an ordinary INI file.
class TIniDocument : public CSimpleIniA {
public:
    TIniDocument() : CSimpleIniA(/*a_bIsUtf8=*/true, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false)
    {
        SetSpaces(false);
    }
};

[[noreturn]] void RaiseWriteError(int Error, const std::string& FileName)
{
    throw std::system_error(Error, std::generic_category(),
                            "Could not write the settings file \"" + FileName + "\"");
}

// Loads FileName into Document. A missing file loads as an empty one; any
// other failure (not a regular file, unreadable, not UTF-8) gives false with
// errno set, and Document is left empty.
bool LoadDocument(TIniDocument& Document, const std::string& FileName)
{
    std::error_code Error;
    const fs::file_status Status = fs::status(FileName, Error);
    if (Status.type() == fs::file_type::not_found)
        return true;
    if (Error) {
        errno = Error.value();
        return false;
    }
    if (Status.type() != fs::file_type::regular) {
        errno = EISDIR;
        return false;
    }
    std::FILE* File = std::fopen(FileName.c_str(), "rb");
    if (!File)
        return errno == ENOENT;
    std::string Text;
    char Chunk[4096];
    size_t Count = 0;
    while ((Count = std::fread(Chunk, 1, sizeof Chunk, File)) > 0)
        Text.append(Chunk, Count);
    const bool ReadFailed = std::ferror(File) != 0;
    std::fclose(File);
    if (ReadFailed) {
        errno = EIO;
        return false;
    }
    if (Document.LoadData(Text) < 0) {
        Document.Reset();
        errno = EILSEQ;
        return false;
    }
    return true;
}

// Writes the whole file through a temporary file in the same folder and a
// rename, so that a crash or a full disk never leaves the settings cut short.
// A symbolic link is followed: the file it names is replaced, not the link.
void WriteWhole(const std::string& FileName, const std::string& Text)
{
    fs::path Path(FileName);
    std::error_code Error;
    if (fs::is_symlink(Path, Error))
        Path = fs::weakly_canonical(Path, Error);
    if (Path.has_parent_path()) {
        fs::create_directories(Path.parent_path(), Error);
        if (Error)
            RaiseWriteError(Error.value(), FileName);
    }
    const std::string Temporary = Path.string() + ".tmp";
    std::FILE* File = std::fopen(Temporary.c_str(), "wb");
    if (!File)
        RaiseWriteError(errno, FileName);
    const bool Written = std::fwrite(Text.data(), 1, Text.size(), File) == Text.size() && std::fflush(File) == 0;
    int WriteError = Written ? 0 : (errno != 0 ? errno : EIO);
    if (std::fclose(File) != 0 && WriteError == 0)
        WriteError = errno;
    if (WriteError == 0 && std::rename(Temporary.c_str(), Path.c_str()) != 0)
        WriteError = errno;
    if (WriteError != 0) {
        std::remove(Temporary.c_str());
        RaiseWriteError(WriteError, FileName);
    }
}

// A value is one line: a line break inside it would start a new key.
std::string SingleLine(const std::string& Value)
{
    std::string Line;
    for (const char C : Value)
        if (C != '\r' && C != '\n')
            Line += C;
    return Line;
}

}  // namespace

struct TIniFile::TPending {
    TIniDocument Document;
};

bool ParseIniInteger(const std::string& Text, int32_t& Value)
{
    const char* First = Text.data();
    const char* Last = First + Text.size();
    bool Negative = false;
    if (First != Last && (*First == '-' || *First == '+')) {
        Negative = *First == '-';
        ++First;
    }
    int Base = 10;
    if (Last - First > 2 && First[0] == '0' && (First[1] == 'x' || First[1] == 'X')) {
        Base = 16;
        First += 2;
    } else if (Last - First > 1 && First[0] == '$') {
        Base = 16;
        First += 1;
    }
    // from_chars takes no sign of its own here, so "--1" and "0x-1" fail.
    if (First == Last || *First == '-' || *First == '+')
        return false;
    uint64_t Magnitude = 0;
    const auto [End, Error] = std::from_chars(First, Last, Magnitude, Base);
    if (Error != std::errc() || End != Last)
        return false;
    if (Base == 16) {
        if (Magnitude > UINT32_MAX)
            return false;
        const auto Bits = static_cast<uint32_t>(Negative ? 0u - static_cast<uint32_t>(Magnitude) : Magnitude);
        Value = static_cast<int32_t>(Bits);
        return true;
    }
    if (Magnitude > uint64_t(INT32_MAX) + (Negative ? 1 : 0))
        return false;
    const int64_t Signed = Negative ? -static_cast<int64_t>(Magnitude) : static_cast<int64_t>(Magnitude);
    Value = static_cast<int32_t>(Signed);
    return true;
}

TIniFile::TIniFile(std::string FileName) : FFileName(std::move(FileName)) {}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const
{
    TIniDocument Loaded;
    if (!FPending && !LoadDocument(Loaded, FFileName))
        return Default;
    const TIniDocument& Document = FPending ? FPending->Document : Loaded;
    const char* Value = Document.GetValue(Section.c_str(), Ident.c_str(), nullptr);
    return Value ? std::string(Value) : Default;
}

int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const
{
    // A value that is there but empty is no integer either.
    const std::string Text = ReadString(Section, Ident, std::string());
    int32_t Value = 0;
    return ParseIniInteger(Text, Value) ? Value : Default;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value)
{
    if (FPending) {
        if (FPending->Document.SetValue(Section.c_str(), Ident.c_str(), SingleLine(Value).c_str()) < 0)
            RaiseWriteError(ENOMEM, FFileName);
        return;
    }
    TIniDocument Document;
    // Writing over a file that exists but cannot be read would lose it.
    if (!LoadDocument(Document, FFileName))
        RaiseWriteError(errno, FFileName);
    if (Document.SetValue(Section.c_str(), Ident.c_str(), SingleLine(Value).c_str()) < 0)
        RaiseWriteError(ENOMEM, FFileName);
    std::string Text;
    if (Document.Save(Text, /*a_bAddSignature=*/false) < 0)
        RaiseWriteError(EIO, FFileName);
    WriteWhole(FFileName, Text);
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value)
{
    WriteString(Section, Ident, std::to_string(Value));
}

void TIniFile::BeginUpdate()
{
    if (FPending)
        return;
    auto Pending = std::make_shared<TPending>();
    if (!LoadDocument(Pending->Document, FFileName))
        RaiseWriteError(errno, FFileName);
    FPending = std::move(Pending);
}

void TIniFile::EndUpdate()
{
    if (!FPending)
        return;
    const std::shared_ptr<TPending> Pending = std::exchange(FPending, nullptr);
    std::string Text;
    if (Pending->Document.Save(Text, /*a_bAddSignature=*/false) < 0)
        RaiseWriteError(EIO, FFileName);
    WriteWhole(FFileName, Text);
}

}  // namespace zelvo
