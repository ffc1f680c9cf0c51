#pragma once
// The command-line tool as a function, so that tests can run it in-process.

#include "cli/command.h"

#include <ostream>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace zelvo::cli {

inline constexpr const char* ProgramName = "zelvo-modbus";

// Adds every command of the tool to App.
void RegisterAllCommands(CLI::App& App, TCommandAction& Action);

// Parses the arguments (Args[0] is the program name), runs the chosen command
// and returns the exit code: 0 success, 1 a request without a normal reply,
// 2 a usage error or a link error.
int Run(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);
int Run(int argc, const char* const* argv);

}  // namespace zelvo::cli
