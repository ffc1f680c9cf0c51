#pragma once
// TGatewayProcess: `zelvo-modbus gateway` of the build as a separate process,
// listening on a port of the system's choice on loopback, in front of the
// line its arguments name; ended with SIGTERM when it goes.

#include <cstdint>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace testsupport {

class TGatewayProcess {
public:
    // Starts `gateway --listen 127.0.0.1:0` with Args and waits until it says
    // where it listens; raises std::runtime_error when it does not.
    explicit TGatewayProcess(std::vector<std::string> Args);
    ~TGatewayProcess();
    TGatewayProcess(const TGatewayProcess&) = delete;
    TGatewayProcess& operator=(const TGatewayProcess&) = delete;

    uint16_t Port() const { return FPort; }
    TChildProcess& Program() { return FProgram; }
    // The counters as the gateway prints them on SIGUSR1 (with --json among
    // Args: one JSON line).
    std::string Report();
    // Ends it with Signal; its exit code (-1: it did not end in time).
    int Stop(int Signal);
    // Waits for it to end after a signal the caller sent; its exit code.
    // (A second signal could meet it past its own handling, on its way out.)
    int Wait();

private:
    TChildProcess FProgram;
    uint16_t FPort = 0;
    bool FStopped = false;
};

}  // namespace testsupport
