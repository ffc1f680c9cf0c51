/*
 * Starts the gateway command listening on loopback port 0 and learns the real port from the first
 * standard error line that begins with Said.
 */
#include "support/gateway_process.h"

#include "support/program_run.h"

#include <csignal>
#include <stdexcept>

namespace testsupport {

namespace {

std::vector<std::string> GatewayArgs(std::vector<std::string> Args)
{
    Args.insert(Args.begin(), {"gateway", "--listen", "127.0.0.1:0"});
    return Args;
}

}  // namespace

TGatewayProcess::TGatewayProcess(std::vector<std::string> Args)
    : FProgram(BuiltProgram("src/cli/zelvo-modbus"), GatewayArgs(std::move(Args)))
{
    const std::string Said = "Gateway on 127.0.0.1:";
    std::string Heard;
    while (auto Line = FProgram.ReadLine(std::chrono::seconds(10), TStream::Err)) {
        Heard += *Line + "\n";
        if (Line->rfind(Said, 0) == 0) {
            const std::string Rest = Line->substr(Said.size());
            FPort = static_cast<uint16_t>(std::stoi(Rest.substr(0, Rest.find(' '))));
            return;
        }
    }
    // This is reached when standard error ends, or stays silent for 10 s, before such a line. The
    // lines heard go into the message, and the already built FProgram kills the child as the throw
    // unwinds it.
    throw std::runtime_error("the gateway did not start: " + Heard + FProgram.Err());
}

TGatewayProcess::~TGatewayProcess()
{
    if (!FStopped)
        Stop(SIGTERM);
}

std::string TGatewayProcess::Report()
{
    FProgram.Signal(SIGUSR1);
    const auto Line = FProgram.ReadLine(std::chrono::seconds(10));
    return Line.value_or("");
}

int TGatewayProcess::Wait()
{
    FStopped = true;
    return FProgram.Wait(std::chrono::seconds(15));
}

int TGatewayProcess::Stop(int Signal)
{
    // FStopped is set first so the destructor sends no second SIGTERM.
    FStopped = true;
    FProgram.Signal(Signal);
    return FProgram.Wait(std::chrono::seconds(15));
}

}  // namespace testsupport
