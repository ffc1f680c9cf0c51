#pragma once
// TCsvLogWriter: appends whole lines to a log file (or to a descriptor such as
// standard output) so that nothing finished is lost. Each line goes to the
// system in one piece as soon as it is made, so a killed program leaves every
// finished line in the file. An existing log is continued only when its
// header is the same; a log with another header is never touched. The first
// write error (disk full, no permission, the file removed or replaced) stops
// the writer and is reported once; the program carries on.

#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvo {

// Opening a log failed; the message says why, for the user.
class ECsvLogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TCsvLogWriter {
public:
    // Opens or creates the regular file Path for appending. A new or empty
    // file gets Header (a whole line) first; a file that starts with Header,
    // or with one of EarlierHeaders (the same columns under the names an
    // older version gave them), is continued, an unfinished last line (from
    // a write cut short) cut away first. Raises ECsvLogError for a file with
    // another header, a path that is no regular file (a FIFO, a directory, a
    // device) or one that cannot be opened.
    TCsvLogWriter(const std::string& Path, const std::string& Header,
                  const std::vector<std::string>& EarlierHeaders = {});
    // Writes to Descriptor, which stays the caller's (standard output);
    // Header goes before the first line. Name is what messages call it.
    TCsvLogWriter(int Descriptor, const std::string& Name, const std::string& Header);
    // Writes to Stream (the tool's standard output), flushed after each line;
    // Header goes before the first line.
    TCsvLogWriter(std::ostream& Stream, const std::string& Name, const std::string& Header);
    ~TCsvLogWriter();

    TCsvLogWriter(const TCsvLogWriter&) = delete;
    TCsvLogWriter& operator=(const TCsvLogWriter&) = delete;

    // Writes Line (a whole line with its end). False once the writer has
    // stopped: at the first error, which it reports through OnError.
    bool Write(const std::string& Line);

    bool Active() const { return FError.empty(); }
    // Why the writer stopped; empty while it is active.
    const std::string& Error() const { return FError; }
    const std::string& Name() const { return FName; }
    // Whether the header was written now (a new log) or found (continued).
    bool Continued() const { return FContinued; }

    // Called once, with the text of the error that stopped the writer.
    std::function<void(const std::string& Message)> OnError;

private:
    void PrepareExisting(const std::vector<std::string>& Headers);
    bool WriteAll(const std::string& Text);
    bool FileStillThere();
    void Stop(const std::string& Message);

    int FDescriptor = -1;
    std::ostream* FStream = nullptr;
    bool FOwnsDescriptor = false;
    std::string FPath;  // empty for a descriptor of the caller
    std::string FName;
    uint64_t FDevice = 0;
    uint64_t FInode = 0;
    bool FContinued = false;
    std::string FPendingHeader;
    std::string FError;
};

}  // namespace zelvo
