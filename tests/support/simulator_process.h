#pragma once
// TSimulatorProcess: `zelvo-modbus simulate` of the build as a separate
// process on a pseudo-terminal of its own, for one test or bench; ended with
// SIGTERM when it goes.

#include <string>
#include <vector>

#include "support/child_process.h"

namespace testsupport {

class TSimulatorProcess {
public:
    // Starts `simulate` with Extra and waits for the terminal's path, its
    // first line; raises std::runtime_error when none comes.
    explicit TSimulatorProcess(std::vector<std::string> Extra = {});
    ~TSimulatorProcess();

    TSimulatorProcess(const TSimulatorProcess&) = delete;
    TSimulatorProcess& operator=(const TSimulatorProcess&) = delete;

    const std::string& Path() const { return FPath; }
    const std::string& Err() const { return FProgram.Err(); }

    // Ends it with Signal and returns its exit code (-1: it did not end by
    // itself within a few seconds).
    int Stop(int Signal);

private:
    TChildProcess FProgram;
    std::string FPath;
    bool FStopped = false;
};

}  // namespace testsupport
