#pragma once
// Running a program of the build as a separate process, as a user would, and
// collecting what it prints.

#include <chrono>
#include <string>
#include <vector>

#include "modbus/unique_fd.h"

#include <sys/types.h>

namespace testsupport {

struct TProgramResult {
    int ExitCode = -1;  // -1: killed (it ran too long) or ended by a signal
    std::string Out;
    std::string Err;
};

// A pipe whose two ends close on exec.
void MakePipe(rezidiz::TUniqueFd& Read, rezidiz::TUniqueFd& Write);

// Starts Program with Args (no shell, standard input from /dev/null, no
// signal blocked) writing its output to OutFd and ErrFd; returns its pid.
pid_t SpawnProgram(const std::string& Program, const std::vector<std::string>& Args, int OutFd, int ErrFd);

// Runs Program with Args (no shell, no standard input) and waits for it; a
// program still running after Limit is killed.
TProgramResult RunProgram(const std::string& Program, const std::vector<std::string>& Args,
                          std::chrono::milliseconds Limit = std::chrono::seconds(10));

// The path of a program built in the same build tree as the running test
// program, e.g. BuiltProgram("src/cli/zelvo-modbus"); test programs sit in
// <build>/tests.
std::string BuiltProgram(const std::string& PathInBuildTree);

}  // namespace testsupport
