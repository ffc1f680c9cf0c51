#pragma once
// Running a program of the build to its end, as a user would, and keeping
// what it printed; a TChildProcess underneath.

#include <chrono>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace testsupport {

struct TProgramResult {
    int ExitCode = -1;  // -1: killed (it ran too long) or ended by a signal
    std::string Out;
    std::string Err;
};

// Runs Program with Args and waits for it; a program still running after
// Limit is killed.
TProgramResult RunProgram(const std::string& Program, const std::vector<std::string>& Args,
                          std::chrono::milliseconds Limit = std::chrono::seconds(10),
                          const TChildOptions& Options = {});

// The path of a program built in the same build tree as the running test
// program, e.g. BuiltProgram("src/cli/zelvo-modbus"); test programs sit in
// <build>/tests.
std::string BuiltProgram(const std::string& PathInBuildTree);

}  // namespace testsupport
