#pragma once
// `zelvo-modbus simulate` as a separate process on a pseudo-terminal of its
// own, for one test: the built program, ended with SIGTERM when it goes.

#include "support/child_process.h"
#include "support/program_run.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

namespace clitest {

class TSimulatorProcess {
public:
    explicit TSimulatorProcess(std::vector<std::string> Extra = {})
        : FProgram(testsupport::BuiltProgram("src/cli/zelvo-modbus"), [&] {
              Extra.insert(Extra.begin(), "simulate");
              return Extra;
          }())
    {
        // Its first line is the terminal's path.
        const auto Line = FProgram.ReadLine(std::chrono::seconds(5));
        if (!Line)
            ADD_FAILURE() << "the simulator did not start: " << FProgram.Err();
        Path = Line.value_or("");
    }
    ~TSimulatorProcess()
    {
        FProgram.Signal(SIGTERM);
        FProgram.Wait(std::chrono::seconds(5));
    }
    TSimulatorProcess(const TSimulatorProcess&) = delete;
    TSimulatorProcess& operator=(const TSimulatorProcess&) = delete;

    std::string Path;

private:
    testsupport::TChildProcess FProgram;
};

}  // namespace clitest
