/*
 * Runs a private Mosquitto broker. The constructor writes a configuration for a kernel-chosen
 * loopback port into a temporary folder, creates a password file with mosquitto_passwd when a user
 * is given, and starts the broker. Start and Kill may be repeated. The port and configuration stay
 * the same across restarts, so a restarted broker listens where clients expect it.
 */
#include "support/mosquitto_broker.h"

#include "support/loopback.h"
#include "support/program_run.h"

#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

using namespace std::chrono_literals;

const char* const BrokerProgram = "/usr/sbin/mosquitto";
const char* const PasswordProgram = "/usr/bin/mosquitto_passwd";


}  // namespace

bool TMosquittoBroker::Available()
{
    return ::access(BrokerProgram, X_OK) == 0;
}

TMosquittoBroker::TMosquittoBroker(std::string Username, std::string Password)
{
    // Started as root, the broker drops to its own user, which must still
    // read the configuration and the password file.
    ::chmod(FDir.Path().c_str(), 0755);
    FPort = FreeLoopbackPort();
    std::ofstream Config(FDir.File("mosquitto.conf"));
    Config << "listener " << FPort << " 127.0.0.1\n"
           << "persistence false\n"
           << "log_dest none\n";
    if (Username.empty()) {
        Config << "allow_anonymous true\n";
    } else {
        const std::string PasswordFile = FDir.File("passwords");
        // -c creates the password file anew, and -b takes the password from the command line.
        const TProgramResult Made = RunProgram(PasswordProgram, {"-b", "-c", PasswordFile, Username, Password});
        if (Made.ExitCode != 0)
            throw std::runtime_error("mosquitto_passwd failed: " + Made.Err);
        Config << "allow_anonymous false\npassword_file " << PasswordFile << "\n";
    }
    Config.close();
    Start();
}

TMosquittoBroker::~TMosquittoBroker()
{
    Kill();
}

void TMosquittoBroker::Start()
{
    FProgram = std::make_unique<TChildProcess>(BrokerProgram, std::vector<std::string>{"-c", FDir.File("mosquitto.conf")});
    const auto Deadline = std::chrono::steady_clock::now() + 10s;
    // Readiness is judged by a TCP connect succeeding, tried every 10 ms for up to 10 s. Each
    // probe connection closes at once.
    while (!ConnectLoopback(FPort).Valid()) {
        if (std::chrono::steady_clock::now() > Deadline)
            throw std::runtime_error("the broker did not start: " + FProgram->Err());
        std::this_thread::sleep_for(10ms);
    }
}

void TMosquittoBroker::Kill()
{
    // Kill on a stopped broker does nothing, so the destructor can call it after a test has
    // already killed the broker.
    if (!FProgram)
        return;
    FProgram->Signal(SIGKILL);
    FProgram->Wait(5s);
    FProgram.reset();
}

}  // namespace testsupport
