/*
 * Reads a broker password from a regular file of at most 4096 bytes and returns its first line
 * without the line end. The descriptor is closed on every path, and each error names the path and
 * the reason but never the content.
 */
#include "mqtt/password_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvo::mqtt {

namespace {

// A password is short; anything larger is not a password file.
constexpr off_t MaxPasswordFileSize = 4096;

std::runtime_error Unreadable(const std::string& Path, int Error)
{
    return std::runtime_error("Could not read the password file " + Path + ": " + std::strerror(Error));
}

}  // namespace

std::string ReadPasswordFile(const std::string& Path)
{
    // O_NONBLOCK: a FIFO without a writer must not hang the start; it is
    // refused below like every other file that is not a regular one.
    const int File = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (File < 0)
        throw Unreadable(Path, errno);
    struct stat Info {};
    if (::fstat(File, &Info) != 0) {
        // errno is saved before close, which may change it.
        const int Error = errno;
        ::close(File);
        throw Unreadable(Path, Error);
    }
    if (!S_ISREG(Info.st_mode)) {
        ::close(File);
        throw std::runtime_error("The password file " + Path + " is not a regular file");
    }
    if (Info.st_size > MaxPasswordFileSize) {
        ::close(File);
        throw std::runtime_error("The password file " + Path + " is larger than " +
                                 std::to_string(MaxPasswordFileSize) + " bytes; it should hold only the password");
    }
    // One byte over the limit bounds the read even if the file grew after fstat; anything past
    // that is not read.
    std::string Text(size_t(MaxPasswordFileSize) + 1, '\0');
    size_t Size = 0;
    while (Size < Text.size()) {
        const ssize_t Read = ::read(File, Text.data() + Size, Text.size() - Size);
        // A read interrupted by a signal is simply tried again.
        if (Read < 0 && errno == EINTR)
            continue;
        if (Read < 0) {
            const int Error = errno;
            ::close(File);
            throw Unreadable(Path, Error);
        }
        if (Read == 0)
            break;
        Size += size_t(Read);
    }
    ::close(File);
    Text.resize(Size);
    // With no newline, find gives npos and substr takes the whole text; a CRLF line loses its
    // carriage return as well, so "pw\r\nx" gives "pw".
    std::string Line = Text.substr(0, Text.find('\n'));
    if (!Line.empty() && Line.back() == '\r')
        Line.pop_back();
    // An empty first line is refused even when later lines hold text.
    if (Line.empty())
        throw std::runtime_error("The password file " + Path + " holds no password on its first line");
    return Line;
}

}  // namespace zelvo::mqtt
