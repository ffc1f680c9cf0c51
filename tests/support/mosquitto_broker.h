#pragma once
// TMosquittoBroker: a Mosquitto broker of the test's own, run as a child
// process on 127.0.0.1 at a free port with a generated configuration (never
// the system's service). It can be stopped and started again on the same
// port, and can require a user name and password.

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <memory>
#include <string>

namespace testsupport {

class TMosquittoBroker {
public:
    // With a non-empty Username, only that user with Password may connect.
    explicit TMosquittoBroker(std::string Username = {}, std::string Password = {});
    ~TMosquittoBroker();

    TMosquittoBroker(const TMosquittoBroker&) = delete;
    TMosquittoBroker& operator=(const TMosquittoBroker&) = delete;

    uint16_t Port() const { return FPort; }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(FPort); }

    // Starts the broker and waits until it accepts connections.
    void Start();
    // Ends it at once (SIGKILL): clients see the connection drop.
    void Kill();

    // Whether mosquitto is installed.
    static bool Available();

private:
    zelvo::TTempDir FDir;  // configuration and passwords
    uint16_t FPort = 0;
    std::unique_ptr<TChildProcess> FProgram;
};

}  // namespace testsupport
