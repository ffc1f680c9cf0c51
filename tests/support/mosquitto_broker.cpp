#include "support/mosquitto_broker.h"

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

sockaddr_in Loopback(uint16_t Port)
{
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(Port);
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return Address;
}

// A port nobody listens on now; the kernel picks it.
uint16_t FreePort()
{
    const int Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address = Loopback(0);
    socklen_t Size = sizeof Address;
    if (Socket < 0 || ::bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
        ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Size) != 0) {
        if (Socket >= 0)
            ::close(Socket);
        throw std::runtime_error("no free port for the broker");
    }
    ::close(Socket);
    return ntohs(Address.sin_port);
}

bool Accepts(uint16_t Port)
{
    const int Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Socket < 0)
        return false;
    sockaddr_in Address = Loopback(Port);
    const bool Connected = ::connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0;
    ::close(Socket);
    return Connected;
}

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
    FPort = FreePort();
    std::ofstream Config(FDir.File("mosquitto.conf"));
    Config << "listener " << FPort << " 127.0.0.1\n"
           << "persistence false\n"
           << "log_dest none\n";
    if (Username.empty()) {
        Config << "allow_anonymous true\n";
    } else {
        const std::string PasswordFile = FDir.File("passwords");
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
    while (!Accepts(FPort)) {
        if (std::chrono::steady_clock::now() > Deadline)
            throw std::runtime_error("the broker did not start: " + FProgram->Err());
        std::this_thread::sleep_for(10ms);
    }
}

void TMosquittoBroker::Kill()
{
    if (!FProgram)
        return;
    FProgram->Signal(SIGKILL);
    FProgram->Wait(5s);
    FProgram.reset();
}

}  // namespace testsupport
