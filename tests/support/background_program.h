#pragma once
// TBackgroundProgram: a program of the build running as a separate process
// while the test goes on, e.g. a server the test then talks to. Its standard
// output can be read line by line as it comes; it is killed if it still runs
// when the object goes.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "modbus/unique_fd.h"

namespace testsupport {

class TBackgroundProgram {
public:
    // Starts Program with Args (no shell, no standard input); its standard
    // error is collected too.
    TBackgroundProgram(const std::string& Program, const std::vector<std::string>& Args);
    ~TBackgroundProgram();

    TBackgroundProgram(const TBackgroundProgram&) = delete;
    TBackgroundProgram& operator=(const TBackgroundProgram&) = delete;

    // The next line of standard output without its newline, or nothing when
    // none is complete within Within (or the output has ended).
    std::optional<std::string> ReadLine(std::chrono::milliseconds Within);

    void Signal(int Signal) const;
    // Waits for the program to end and returns its exit code; -1 when it
    // ended by a signal or was still running after Within (then it is
    // killed).
    int Wait(std::chrono::milliseconds Within);

    // Standard error so far; complete after Wait.
    const std::string& Err() const { return FErr; }

private:
    void Collect(std::chrono::milliseconds Within);

    pid_t FPid = -1;
    bool FEnded = false;
    rezidiz::TUniqueFd FOut;
    rezidiz::TUniqueFd FErrPipe;
    std::string FOutText;  // read but not yet handed out as lines
    std::string FErr;
};

}  // namespace testsupport
