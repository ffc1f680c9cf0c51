#include "common/csv_log_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvo {

namespace {

constexpr std::string_view OtherHeaderText =
    "%s is a log with other columns; it is left as it is. Choose another file.";
constexpr std::string_view NotRegularText = "%s is not a regular file; a log can only be written to a file.";
constexpr std::string_view OpenFailedText = "Could not open the log file %s: %s";
constexpr std::string_view WriteFailedText = "Logging stopped: could not write to %s: %s";
constexpr std::string_view RemovedText = "Logging stopped: the log file %s was removed or replaced.";
constexpr std::string_view ForeignLinkText =
    "%s is a link placed by another user in a shared folder; it is not followed. Choose another file.";

// Text with each "%s" replaced by the next argument.
std::string Format(std::string_view Text, std::initializer_list<std::string_view> Arguments)
{
    std::string Result;
    auto Argument = Arguments.begin();
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text.substr(i, 2) == "%s" && Argument != Arguments.end()) {
            Result += *Argument++;
            ++i;
        } else {
            Result += Text[i];
        }
    }
    return Result;
}

std::string LineWithoutEnd(std::string_view Line)
{
    while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r'))
        Line.remove_suffix(1);
    return std::string(Line);
}

// In a sticky, world-writable folder such as /tmp anybody may place a link
// under the name a user is about to log to, aimed at a file of the user's (or
// root's). The kernel refuses to follow such a link when protected_symlinks is
// on; the same rule is applied here, since that setting may be off: a link is
// followed only when its owner is the user or the folder's owner. Where the
// folder is shared, a link put there after this check is refused by O_NOFOLLOW.
struct TLinkRule {
    bool SharedFolder = false;
    bool ForeignLink = false;
};

TLinkRule LinkRuleFor(const std::string& Path)
{
    const size_t Slash = Path.rfind('/');
    const std::string Folder = Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
    struct stat FolderInfo {};
    if (::stat(Folder.c_str(), &FolderInfo) != 0)
        return {};
    TLinkRule Rule;
    Rule.SharedFolder = (FolderInfo.st_mode & S_ISVTX) && (FolderInfo.st_mode & S_IWOTH);
    struct stat LinkInfo {};
    if (Rule.SharedFolder && ::lstat(Path.c_str(), &LinkInfo) == 0 && S_ISLNK(LinkInfo.st_mode))
        Rule.ForeignLink = LinkInfo.st_uid != ::geteuid() && LinkInfo.st_uid != FolderInfo.st_uid;
    return Rule;
}

}  // namespace

TCsvLogWriter::TCsvLogWriter(const std::string& Path, const std::string& Header,
                             const std::vector<std::string>& EarlierHeaders)
    : FOwnsDescriptor(true), FPath(Path), FName(Path)
{
    // Without O_NONBLOCK opening a FIFO would wait for a reader; the check
    // below refuses it anyway.
    const TLinkRule Rule = LinkRuleFor(Path);
    if (Rule.ForeignLink)
        throw ECsvLogError(Format(ForeignLinkText, {Path}));
    struct stat Before {};
    const bool WasLink = ::lstat(Path.c_str(), &Before) == 0 && S_ISLNK(Before.st_mode);
    const int NoFollow = Rule.SharedFolder && !WasLink ? O_NOFOLLOW : 0;
    FDescriptor = ::open(Path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | NoFollow, 0644);
    if (FDescriptor < 0 && errno == ELOOP && NoFollow)
        throw ECsvLogError(Format(ForeignLinkText, {Path}));
    if (FDescriptor < 0)
        throw ECsvLogError(Format(OpenFailedText, {Path, std::strerror(errno)}));
    struct stat Info {};
    if (::fstat(FDescriptor, &Info) != 0 || !S_ISREG(Info.st_mode)) {
        ::close(FDescriptor);
        throw ECsvLogError(Format(NotRegularText, {Path}));
    }
    ::fcntl(FDescriptor, F_SETFL, O_APPEND);
    FDevice = Info.st_dev;
    FInode = Info.st_ino;
    try {
        if (Info.st_size > 0) {
            std::vector<std::string> Headers{Header};
            Headers.insert(Headers.end(), EarlierHeaders.begin(), EarlierHeaders.end());
            PrepareExisting(Headers);
        } else if (!WriteAll(Header)) {
            throw ECsvLogError(FError);
        }
    } catch (...) {
        ::close(FDescriptor);
        throw;
    }
}

TCsvLogWriter::TCsvLogWriter(int Descriptor, const std::string& Name, const std::string& Header)
    : FDescriptor(Descriptor), FName(Name), FPendingHeader(Header)
{
}

TCsvLogWriter::TCsvLogWriter(std::ostream& Stream, const std::string& Name, const std::string& Header)
    : FStream(&Stream), FName(Name), FPendingHeader(Header)
{
}

TCsvLogWriter::~TCsvLogWriter()
{
    if (FOwnsDescriptor && FDescriptor >= 0)
        ::close(FDescriptor);
}

void TCsvLogWriter::PrepareExisting(const std::vector<std::string>& Headers)
{
    // The first line must be one of the headers, byte for byte.
    size_t Longest = 0;
    for (const std::string& Header : Headers)
        Longest = std::max(Longest, Header.size());
    std::string First(Longest + 1, '\0');
    const ssize_t Got = ::pread(FDescriptor, First.data(), First.size(), 0);
    First.resize(Got > 0 ? size_t(Got) : 0);
    const size_t End = First.find('\n');
    const std::string Found = End == std::string::npos ? std::string() : LineWithoutEnd(First.substr(0, End + 1));
    const bool Known = End != std::string::npos &&
                       std::any_of(Headers.begin(), Headers.end(),
                                   [&Found](const std::string& Header) { return LineWithoutEnd(Header) == Found; });
    if (!Known)
        throw ECsvLogError(Format(OtherHeaderText, {FPath}));

    // A line cut short (the disk filled up in the middle of it) would run
    // into the next one: the file is continued after its last whole line.
    const off_t Size = ::lseek(FDescriptor, 0, SEEK_END);
    off_t Keep = Size;
    char Block[4096];
    while (Keep > 0) {
        const off_t From = Keep > off_t(sizeof Block) ? Keep - off_t(sizeof Block) : 0;
        const ssize_t Read = ::pread(FDescriptor, Block, size_t(Keep - From), From);
        if (Read <= 0)
            break;
        const void* Newline = ::memrchr(Block, '\n', size_t(Read));
        if (Newline) {
            Keep = From + (static_cast<const char*>(Newline) - Block) + 1;
            break;
        }
        Keep = From;
    }
    if (Keep < Size && ::ftruncate(FDescriptor, Keep) != 0)
        throw ECsvLogError(Format(OpenFailedText, {FPath, std::strerror(errno)}));
    FContinued = true;
}

bool TCsvLogWriter::Write(const std::string& Line)
{
    if (!Active())
        return false;
    if (!FileStillThere()) {
        Stop(Format(RemovedText, {FName}));
        return false;
    }
    if (!FPendingHeader.empty()) {
        if (!WriteAll(FPendingHeader))
            return false;
        FPendingHeader.clear();
    }
    return WriteAll(Line);
}

bool TCsvLogWriter::WriteAll(const std::string& Text)
{
    if (FStream) {
        errno = 0;
        FStream->write(Text.data(), std::streamsize(Text.size()));
        FStream->flush();
        if (!*FStream) {
            Stop(Format(WriteFailedText, {FName, errno != 0 ? std::strerror(errno) : "the output failed"}));
            return false;
        }
        return true;
    }
    size_t Done = 0;
    while (Done < Text.size()) {
        const ssize_t Written = ::write(FDescriptor, Text.data() + Done, Text.size() - Done);
        if (Written < 0) {
            if (errno == EINTR)
                continue;
            Stop(Format(WriteFailedText, {FName, std::strerror(errno)}));
            return false;
        }
        Done += size_t(Written);
    }
    return true;
}

bool TCsvLogWriter::FileStillThere()
{
    if (FPath.empty())
        return true;
    struct stat Info {};
    return ::stat(FPath.c_str(), &Info) == 0 && uint64_t(Info.st_dev) == FDevice && uint64_t(Info.st_ino) == FInode;
}

void TCsvLogWriter::Stop(const std::string& Message)
{
    if (!FError.empty())
        return;
    FError = Message;
    if (OnError)
        OnError(FError);
}

}  // namespace zelvo
