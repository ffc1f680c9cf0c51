/*
 * Starts the built zelvo-modbus with `simulate` placed before the extra arguments, and takes its
 * first output line within five seconds as the terminal path. Stop signals the process and waits
 * for it. The destructor sends SIGTERM only when Stop was never called.
 */
#include "support/simulator_process.h"

#include "support/program_run.h"

#include <signal.h>

#include <chrono>
#include <stdexcept>

namespace testsupport {

namespace {

std::vector<std::string> SimulateWith(std::vector<std::string> Extra)
{
    Extra.insert(Extra.begin(), "simulate");
    return Extra;
}

}  // namespace

TSimulatorProcess::TSimulatorProcess(std::vector<std::string> Extra)
    : FProgram(BuiltProgram("src/cli/zelvo-modbus"), SimulateWith(std::move(Extra)))
{
    const auto Line = FProgram.ReadLine(std::chrono::seconds(5));
    if (!Line)
        throw std::runtime_error("the simulator did not start: " + FProgram.Err());
    FPath = *Line;
}

TSimulatorProcess::~TSimulatorProcess()
{
    if (!FStopped)
        Stop(SIGTERM);
}

int TSimulatorProcess::Stop(int Signal)
{
    FStopped = true;
    FProgram.Signal(Signal);
    return FProgram.Wait(std::chrono::seconds(5));
}

}  // namespace testsupport
