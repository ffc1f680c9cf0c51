#pragma once
// TChildProcess: a program run as a separate process, as a user would run it
// (no shell). The test sets its arguments, extra environment and standard
// input, reads its standard output or error line by line as they come (or
// all of it at the end), signals it and waits for its exit code with a time
// limit. It is killed if it still runs when the object goes.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modbus/unique_fd.h"

namespace testsupport {

struct TChildOptions {
    // Set on top of the test's own environment (a variable of the same name
    // is replaced).
    std::vector<std::pair<std::string, std::string>> Environment;
    // Standard input; without it the program reads /dev/null.
    std::optional<std::string> Input;
    // Output goes to /dev/null: for a long run whose output nobody reads and
    // must not fill a pipe.
    bool DiscardOutput = false;
};

enum class TStream { Out, Err };

class TChildProcess {
public:
    TChildProcess(const std::string& Program, const std::vector<std::string>& Args, const TChildOptions& Options = {});
    ~TChildProcess();

    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    pid_t Pid() const { return FPid; }

    // The next line of the stream without its newline, or nothing when none
    // is complete within Within (or the output has ended).
    std::optional<std::string> ReadLine(std::chrono::milliseconds Within, TStream From = TStream::Out);

    void Signal(int Signal) const;
    // Waits for the program to end, collecting its output, and returns its
    // exit code; -1 when it ended by a signal or was still running after
    // Within (then it is killed).
    int Wait(std::chrono::milliseconds Within);

    // What the stream brought so far and ReadLine has not handed out;
    // complete after Wait.
    const std::string& Out() const { return FText[0]; }
    const std::string& Err() const { return FText[1]; }

private:
    // Reads what the pipes have within Within; false when both have ended.
    bool Collect(std::chrono::milliseconds Within);

    pid_t FPid = -1;
    bool FEnded = false;
    rezidiz::TUniqueFd FPipe[2];  // standard output, standard error
    std::string FText[2];
};

}  // namespace testsupport
