// How many valid frames `zelvo-modbus monitor` prints from a busy line with
// stray bytes at the turnarounds: a made-up exchange of a master and five
// servers (one frame in a hundred damaged, stray bytes before one frame in
// three, 1-4 ms between frames) goes at UART speed through a relay to the
// monitor, which runs in this process as the tool runs it, once with its
// defaults and once with --min-silent 0. A timing program, not a test.
//
//   bench_monitor_noise [SECONDS]   (default 60, at 9600 baud)

#include "cli/cli_app.h"
#include "modbus/buffer.h"
#include "support/noisy_traffic.h"
#include "support/uart_relay.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint32_t Baud = 9600;

rezidiz::TFrameData FromHex(const std::string& Hex)
{
    rezidiz::TFrameData bytes;
    for (size_t i = 0; i + 1 < Hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(Hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The frames the monitor printed, as binary frames with their CRC.
std::vector<rezidiz::TFrameData> Printed(const std::string& Output, size_t& Invalid)
{
    std::vector<rezidiz::TFrameData> frames;
    std::istringstream lines(Output);
    for (std::string line; std::getline(lines, line);) {
        const auto object = nlohmann::json::parse(line);
        if (object.contains("invalid")) {
            ++Invalid;
            continue;
        }
        rezidiz::TModbusBuffer buffer(300);
        buffer.PutByte(object["address"].get<uint8_t>());
        buffer.PutByte(object["function"].get<uint8_t>());
        for (const uint8_t byte : FromHex(object["data"].get<std::string>()))
            buffer.PutByte(byte);
        buffer.PutWordLoHi(buffer.CRC16());
        frames.emplace_back(buffer.StartPtr(), buffer.StartPtr() + buffer.Size());
    }
    return frames;
}

void Run(const char* What, std::vector<std::string> Options, const testsupport::TNoisyTraffic& Traffic)
{
    testsupport::TUartRelay relay(Baud);
    const int line = ::open(relay.PathA().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    ::tcgetattr(line, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(line, TCSANOW, &raw);
    const auto character = relay.WireTime(1);
    TClock::duration played{};
    // The master and its servers, each frame after the last has left the wire.
    std::thread player([&] {
        std::this_thread::sleep_for(500ms);  // the monitor opens the line
        std::mt19937 random(7);
        const auto began = TClock::now();
        auto wireFree = began;
        for (const rezidiz::TFrameData& piece : Traffic.Pieces) {
            std::this_thread::sleep_until(wireFree + std::chrono::microseconds(1000 + random() % 3000));
            testsupport::WriteAll(line, piece);
            wireFree = std::max(wireFree, TClock::now()) + character * static_cast<int64_t>(piece.size());
        }
        std::this_thread::sleep_until(wireFree + 500ms);
        played = TClock::now() - began;
        ::kill(::getpid(), SIGTERM);
    });
    std::vector<std::string> args{"zelvo-modbus", "monitor", "--port", relay.PathB(), "--json"};
    args.insert(args.end(), Options.begin(), Options.end());
    std::ostringstream out, err;
    zelvo::cli::Run(args, out, err);
    player.join();
    ::close(line);
    size_t invalid = 0;
    const std::vector<rezidiz::TFrameData> frames = Printed(out.str(), invalid);
    const size_t found = Traffic.CountHeard(frames);
    std::printf("  %-28s %zu of %zu valid frames printed (%.2f %%), %zu other frames, %zu invalid lines; %.1f s\n",
                What, found, Traffic.Valid.size(), 100.0 * static_cast<double>(found) / static_cast<double>(Traffic.Valid.size()),
                frames.size() - found, invalid, std::chrono::duration<double>(played).count());
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    // Every thread blocks the stop signals, so that the tool's watcher gets
    // the SIGTERM that ends each run.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // About 0.85 of the wire's characters: the rest is the pauses.
    const testsupport::TNoisyTraffic traffic =
        testsupport::MakeNoisyTraffic(static_cast<size_t>(seconds) * Baud / 10 * 85 / 100);
    std::printf("monitor on a busy line at %u baud: %zu frames, %zu valid, %zu damaged, %zu stray bytes\n", Baud,
                traffic.Pieces.size(), traffic.Valid.size(), traffic.Damaged, traffic.StrayBytes);
    Run("defaults", {}, traffic);
    Run("--min-silent 0", {"--min-silent", "0"}, traffic);
    return 0;
}
