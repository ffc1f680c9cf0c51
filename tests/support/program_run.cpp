/*
 * Runs a program to its end, collecting its exit code and output, and finds other programs of the
 * build from the running test's path.
 */
#include "support/program_run.h"

#include <filesystem>

namespace testsupport {

TProgramResult RunProgram(const std::string& Program, const std::vector<std::string>& Args,
                          std::chrono::milliseconds Limit, const TChildOptions& Options)
{
    TChildProcess Child(Program, Args, Options);
    TProgramResult Result;
    Result.ExitCode = Child.Wait(Limit);
    Result.Out = Child.Out();
    Result.Err = Child.Err();
    return Result;
}

std::string BuiltProgram(const std::string& PathInBuildTree)
{
    const std::filesystem::path Self = std::filesystem::read_symlink("/proc/self/exe");
    // Goes two levels up from the executable, from <build>/tests/x to <build>, then appends
    // PathInBuildTree.
    return (Self.parent_path().parent_path() / PathInBuildTree).string();
}

}  // namespace testsupport
