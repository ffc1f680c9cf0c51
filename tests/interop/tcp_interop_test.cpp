// Our TCP line against independent peers on loopback: pymodbus's TCP server
// and client with its socket (MBAP) framer and with its RTU framer over TCP,
// libmodbus's TCP client and server, mbpoll -m tcp, and socat as a
// transparent device server in front of the simulator on a serial line.

#include "pymodbus_peer.h"

#include "support/child_process.h"
#include "support/loopback.h"
#include "support/program_run.h"
#include "support/simulator_process.h"
#include "support/tcp_peer.h"

#include <modbus/modbus.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace interop {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testsupport::BuiltProgram;
using testsupport::RunProgram;
using TSimulator = testsupport::TSimulatorProcess;

// The command-line tool under test, found among the built programs.
const std::string Tool = BuiltProgram("src/cli/zelvo-modbus");
const std::string Python = "/usr/bin/python3";

// Waits until something listens on 127.0.0.1:Port.
bool Listening(uint16_t Port, std::chrono::milliseconds Within = 10s)
{
    // Tries to connect every 50 ms. The first connection that succeeds ends the wait; reaching the
    // deadline returns false.
    const auto Deadline = std::chrono::steady_clock::now() + Within;
    while (std::chrono::steady_clock::now() < Deadline) {
        if (testsupport::ConnectLoopback(Port).Valid())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Waits until the system lists a socket listening on Port, without
// connecting to it: a relay that serves each connection on its own line
// would give the probe the line too.
bool ListedAsListening(uint16_t Port, std::chrono::milliseconds Within = 10s)
{
    char Wanted[16];
    // /proc/net/tcp gives ports as four uppercase hex digits after a colon, so port 40000 is
    // sought as ":9C40 ". The trailing blank stops a match inside a longer field.
    std::snprintf(Wanted, sizeof Wanted, ":%04X ", Port);
    const auto Deadline = std::chrono::steady_clock::now() + Within;
    while (std::chrono::steady_clock::now() < Deadline) {
        std::ifstream Table("/proc/net/tcp");
        for (std::string Line; std::getline(Table, Line);) {
            // local_address rem_address st: 0A is LISTEN.
            const size_t At = Line.find(Wanted);
            // At < 20 keeps the match in the local_address column, so a connection whose remote
            // end is on Port doesn't count.
            if (At != std::string::npos && At < 20 && Line.find(" 0A ") != std::string::npos)
                return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

uint16_t PortOf(const std::string& Endpoint)
{
    return static_cast<uint16_t>(std::stoi(Endpoint.substr(Endpoint.rfind(':') + 1)));
}

// Each parameter pairs pymodbus's framer name with the name our tool and simulator use for the
// same framing.
class PymodbusOverTcp : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(PymodbusOverTcp, OurClientReadsItsServer)
{
    const auto [PyFraming, OurFraming] = GetParam();
    const uint16_t Port = testsupport::UnusedTcpPort();
    testsupport::TChildProcess Server(Python, {"-c", PymodbusPeer, "server", std::to_string(Port), PyFraming});
    // The tool runs only once the peer accepts connections, so it never meets a refused connect.
    ASSERT_TRUE(Listening(Port));
    const auto Read = RunProgram(Tool, {"read-holding", "--tcp", "127.0.0.1:" + std::to_string(Port), "--framing",
                                        OurFraming, "--address", "1", "10", "3"});
    EXPECT_EQ(Read.ExitCode, 0) << Read.Err;
    // Our output prints each register as its address, its decimal value and its hex value.
    EXPECT_EQ(Read.Out, "10: 30 (0x001E)\n11: 33 (0x0021)\n12: 36 (0x0024)\n");
}

TEST_P(PymodbusOverTcp, ItsClientReadsOurSimulator)
{
    const auto [PyFraming, OurFraming] = GetParam();
    // --listen 0 leaves the port to the simulator; PortOf reads the port from the path it reports.
    TSimulator Simulator({"--listen", "0", "--framing", OurFraming});
    const auto Read = RunProgram(Python, {"-c", PymodbusPeer, "client", std::to_string(PortOf(Simulator.Path())),
                                          PyFraming, "3", "90", "1"});
    EXPECT_EQ(Read.ExitCode, 0) << Read.Out << Read.Err;
    EXPECT_EQ(Read.Out, "96\n");
}

// Instances are named after pymodbus's framer, "socket" and "rtu".
INSTANTIATE_TEST_SUITE_P(Framers, PymodbusOverTcp,
                         ::testing::Values(std::make_pair("socket", "mbap"), std::make_pair("rtu", "rtu")),
                         [](const auto& Info) { return std::string(Info.param.first); });

TEST(LibmodbusOverTcp, ItsClientReadsAndWritesOurSimulator)
{
    TSimulator Simulator({"--listen", "0"});
    modbus_t* Context = modbus_new_tcp("127.0.0.1", PortOf(Simulator.Path()));
    ASSERT_NE(Context, nullptr);
    // Unit 3 is the simulator's device; register 90 reads 96 in every test here.
    modbus_set_slave(Context, 3);
    ASSERT_EQ(modbus_connect(Context), 0) << modbus_strerror(errno);
    uint16_t Generation = 0;
    EXPECT_EQ(modbus_read_registers(Context, 90, 1, &Generation), 1) << modbus_strerror(errno);
    EXPECT_EQ(Generation, 96);
    const uint16_t Written[] = {0x1234, 0x5678};
    // Written registers read back unchanged through the same connection.
    EXPECT_EQ(modbus_write_registers(Context, 100, 2, Written), 2) << modbus_strerror(errno);
    uint16_t Back[2] = {};
    EXPECT_EQ(modbus_read_registers(Context, 100, 2, Back), 2);
    EXPECT_EQ(Back[0], 0x1234);
    EXPECT_EQ(Back[1], 0x5678);
    // A register it refuses: the exception comes back over MBAP too.
    EXPECT_EQ(modbus_write_register(Context, 5, 1), -1);
    EXPECT_EQ(errno, EMBXILADD);
    modbus_close(Context);
    modbus_free(Context);
}

TEST(LibmodbusOverTcp, OurClientReadsItsServer)
{
    const uint16_t Port = testsupport::UnusedTcpPort();
    modbus_t* Context = modbus_new_tcp("127.0.0.1", Port);
    // Holds only 200 holding registers, each set to 0x4000 + address, so register 7 is 0x4007, or
    // 16391.
    modbus_mapping_t* Map = modbus_mapping_new(0, 0, 200, 0);
    for (int i = 0; i < 200; ++i)
        Map->tab_registers[i] = static_cast<uint16_t>(0x4000 + i);
    const int Listen = modbus_tcp_listen(Context, 1);
    ASSERT_GE(Listen, 0);
    std::atomic<bool> Done{false};
    // Serves one connection, answering each request until a receive fails or Done is set.
    std::thread Server([&] {
        int Client = modbus_tcp_accept(Context, const_cast<int*>(&Listen));
        if (Client < 0)
            return;
        uint8_t Query[MODBUS_TCP_MAX_ADU_LENGTH];
        while (!Done) {
            const int Size = modbus_receive(Context, Query);
            if (Size <= 0)
                break;
            modbus_reply(Context, Query, Size, Map);
        }
    });
    const auto Read = RunProgram(Tool, {"read-holding", "--tcp", "127.0.0.1:" + std::to_string(Port), "--address",
                                        "1", "--repeat", "2", "--interval", "10", "7", "2"});
    // Done alone can't end a thread that is blocked in modbus_receive; the shutdown and close
    // below do that.
    Done = true;
    EXPECT_EQ(Read.ExitCode, 0) << Read.Err;
    EXPECT_EQ(Read.Out, "7: 16391 (0x4007)\n8: 16392 (0x4008)\n7: 16391 (0x4007)\n8: 16392 (0x4008)\n");
    ::shutdown(Listen, SHUT_RDWR);
    // The mapping and context are freed only after join, because the server thread still uses them
    // until it returns.
    modbus_close(Context);
    Server.join();
    ::close(Listen);
    modbus_mapping_free(Map);
    modbus_free(Context);
}

TEST(MbpollOverTcp, ReadsOurSimulator)
{
    TSimulator Simulator({"--listen", "0"});
    const auto Read = RunProgram("/usr/bin/mbpoll", {"-m", "tcp", "-a", "3", "-p", std::to_string(PortOf(Simulator.Path())),
                                                     "-0", "-1", "-t", "4", "-r", "90", "-c", "1", "127.0.0.1"});
    EXPECT_EQ(Read.ExitCode, 0) << Read.Out << Read.Err;
    // mbpoll prints a read as "[address]: \tvalue".
    EXPECT_THAT(Read.Out, HasSubstr("[90]: \t96"));
}

TEST(SocatDeviceServer, OurRtuOverTcpClientReachesTheSerialSimulatorThroughIt)
{
    TSimulator Simulator;
    const uint16_t Port = testsupport::UnusedTcpPort();
    // socat relays loopback TCP to the simulator's serial path in raw mode with echo off, passing
    // the bytes through as they are.
    testsupport::TChildProcess Relay("/usr/bin/socat",
                                     {"TCP-LISTEN:" + std::to_string(Port) + ",bind=127.0.0.1,reuseaddr",
                                      Simulator.Path() + ",raw,echo=0"});
    ASSERT_TRUE(ListedAsListening(Port));
    const std::string At = "127.0.0.1:" + std::to_string(Port);
    // Uses RTU framing over TCP, since the relay passes serial frames unchanged.
    const auto Read = RunProgram(Tool, {"read-holding", "--tcp", At, "--framing", "rtu", "--address", "3", "90", "1"});
    EXPECT_EQ(Read.ExitCode, 0) << Read.Err;
    EXPECT_EQ(Read.Out, "90: 96 (0x0060)\n");
    // The same device behind nothing: our serial client.
    Relay.Signal(SIGTERM);
    // Waits for the relay to exit, so it no longer holds the serial line when our serial client
    // opens it.
    Relay.Wait(5s);
    const auto Direct = RunProgram(Tool, {"read-holding", "--port", Simulator.Path(), "--address", "3", "90", "1"});
    // The same answer through the relay and directly shows that the relay added nothing.
    EXPECT_EQ(Direct.Out, "90: 96 (0x0060)\n");
}

}  // namespace
}  // namespace interop
