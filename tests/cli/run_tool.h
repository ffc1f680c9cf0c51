#pragma once
// Runs the command-line tool in-process and keeps what it printed.

#include "cli/cli_app.h"

#include <sstream>
#include <string>
#include <vector>

namespace clitest {

struct TToolResult {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

inline TToolResult RunTool(const std::vector<std::string>& Args)
{
    std::vector<std::string> All{"zelvo-modbus"};
    All.insert(All.end(), Args.begin(), Args.end());
    std::ostringstream Out, Err;
    const int Code = zelvo::cli::Run(All, Out, Err);
    return {Code, Out.str(), Err.str()};
}

}  // namespace clitest
