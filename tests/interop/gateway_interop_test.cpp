// The gateway between independent peers: libmodbus's TCP client running its
// whole set of function codes through it to libmodbus's own RTU server on a
// pseudo-terminal; several pymodbus clients and mbpoll at once against our
// simulator; pymodbus's serial server behind it; a UART-paced line, an ASCII
// line and a TCP line behind it.

#include "pymodbus_peer.h"

#include "support/child_process.h"
#include "support/gateway_process.h"
#include "support/libmodbus_server.h"
#include "support/mbap_client.h"
#include "support/program_run.h"
#include "support/pty_relay.h"
#include "support/simulator_process.h"
#include "support/uart_relay.h"

#include <modbus/modbus.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace interop {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testsupport::RunProgram;
using testsupport::TGatewayProcess;
using TSimulator = testsupport::TSimulatorProcess;

const std::string Python = "/usr/bin/python3";

struct TLibmodbusTcp {
    explicit TLibmodbusTcp(uint16_t Port, int Unit) : Context(modbus_new_tcp("127.0.0.1", Port))
    {
        modbus_set_slave(Context, Unit);
        modbus_set_response_timeout(Context, 3, 0);
        Connected = modbus_connect(Context) == 0;
    }
    ~TLibmodbusTcp()
    {
        modbus_close(Context);
        modbus_free(Context);
    }
    modbus_t* Context;
    bool Connected = false;
};

TEST(GatewayInterop, LibmodbusRunsEveryFunctionCodeThroughItToLibmodbusOnASerialLine)
{
    testsupport::TPtyRelay Line;
    testsupport::TLibmodbusServer Server(Line.PathB(), 17);
    TGatewayProcess Gateway({"--port", Line.PathA(), "--timeout", "500"});
    TLibmodbusTcp Client(Gateway.Port(), 17);
    ASSERT_TRUE(Client.Connected) << modbus_strerror(errno);
    modbus_t* Ctx = Client.Context;

    const uint8_t Bits[] = {1, 0, 1, 1, 0, 0, 1, 0, 1, 1};
    EXPECT_EQ(modbus_write_bits(Ctx, 100, 10, Bits), 10);                                    // 15
    uint8_t BitsBack[10] = {};
    EXPECT_EQ(modbus_read_bits(Ctx, 100, 10, BitsBack), 10);                                  // 1
    EXPECT_EQ(std::vector<uint8_t>(BitsBack, BitsBack + 10), std::vector<uint8_t>(Bits, Bits + 10));
    EXPECT_EQ(modbus_write_bit(Ctx, 7, 1), 1);                                                // 5
    EXPECT_TRUE(Server.Coil(7));
    Server.SetDiscreteInput(3, true);
    uint8_t Input[4] = {};
    EXPECT_EQ(modbus_read_input_bits(Ctx, 0, 4, Input), 4);                                   // 2
    EXPECT_EQ(Input[3], 1);
    const uint16_t Registers[] = {0x1111, 0x2222, 0x3333};
    EXPECT_EQ(modbus_write_registers(Ctx, 10, 3, Registers), 3);                              // 16
    EXPECT_EQ(modbus_write_register(Ctx, 13, 0x4444), 1);                                     // 6
    uint16_t Back[4] = {};
    EXPECT_EQ(modbus_read_registers(Ctx, 10, 4, Back), 4);                                    // 3
    EXPECT_EQ(Back[3], 0x4444);
    Server.SetInputRegister(5, 0xBEEF);
    uint16_t InputRegister = 0;
    EXPECT_EQ(modbus_read_input_registers(Ctx, 5, 1, &InputRegister), 1);                     // 4
    EXPECT_EQ(InputRegister, 0xBEEF);
    EXPECT_EQ(modbus_mask_write_register(Ctx, 10, 0x00FF, 0x0F00), 1);                        // 22
    EXPECT_EQ(Server.HoldingRegister(10), (0x1111 & 0x00FF) | (0x0F00 & ~0x00FF));
    const uint16_t Write[] = {0xAAAA};
    uint16_t Read[2] = {};
    EXPECT_EQ(modbus_write_and_read_registers(Ctx, 20, 1, Write, 11, 2, Read), 2);            // 23
    EXPECT_EQ(Read[0], 0x2222);
    uint8_t Id[MODBUS_MAX_PDU_LENGTH] = {};
    EXPECT_GT(modbus_report_slave_id(Ctx, sizeof Id, Id), 0);                                 // 17
    // A code libmodbus does not serve: its exception comes back as it sent it.
    const uint8_t Custom[] = {17, 0x41};
    ASSERT_EQ(modbus_send_raw_request(Ctx, Custom, sizeof Custom), 6 + sizeof Custom);
    uint8_t Reply[MODBUS_TCP_MAX_ADU_LENGTH] = {};
    EXPECT_EQ(modbus_receive_confirmation(Ctx, Reply), 9);
    EXPECT_EQ(Reply[7], 0xC1);
    EXPECT_EQ(Reply[8], MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    // Beyond the end of libmodbus's map: its exception comes back.
    uint16_t Beyond = 0;
    EXPECT_EQ(modbus_read_registers(Ctx, 0xFFFF, 2, &Beyond), -1);
    EXPECT_EQ(errno, EMBXILADD);

    // A broadcast reaches the device and answers nobody.
    testsupport::TMbapClient Raw(Gateway.Port());
    const uint32_t Before = Server.Handled();
    Raw.Send(1, 0, {0x06, 0x00, 0x30, 0x12, 0x34});
    EXPECT_TRUE(Server.WaitHandled(Before + 1, 5s));
    EXPECT_EQ(Server.HoldingRegister(0x30), 0x1234);
    EXPECT_FALSE(Raw.Receive(300ms));
}

TEST(GatewayInterop, LibmodbusReadsAndWritesOurSimulatorThroughIt)
{
    TSimulator Simulator;
    TGatewayProcess Gateway({"--port", Simulator.Path()});
    TLibmodbusTcp Client(Gateway.Port(), 3);
    ASSERT_TRUE(Client.Connected) << modbus_strerror(errno);
    uint16_t Generation = 0;
    EXPECT_EQ(modbus_read_registers(Client.Context, 90, 1, &Generation), 1) << modbus_strerror(errno);
    EXPECT_EQ(Generation, 96);
    const uint16_t Written[] = {0x1234, 0x5678};
    EXPECT_EQ(modbus_write_registers(Client.Context, 100, 2, Written), 2) << modbus_strerror(errno);
    uint16_t Back[2] = {};
    EXPECT_EQ(modbus_read_registers(Client.Context, 100, 2, Back), 2);
    EXPECT_EQ(Back[0], 0x1234);
    EXPECT_EQ(Back[1], 0x5678);
    // The device's own exception, passed on as it sent it.
    EXPECT_EQ(modbus_write_register(Client.Context, 5, 1), -1);
    EXPECT_EQ(errno, EMBXILADD);
}

TEST(GatewayInterop, PymodbusClientsAndMbpollShareOneSerialLine)
{
    TSimulator Simulator;
    TGatewayProcess Gateway({"--port", Simulator.Path()});
    const std::string Port = std::to_string(Gateway.Port());
    std::vector<std::unique_ptr<testsupport::TChildProcess>> Clients;
    for (int c = 0; c < 4; ++c)
        Clients.push_back(std::make_unique<testsupport::TChildProcess>(
            Python, std::vector<std::string>{"-c", PymodbusPeer, "client", Port, "socket", "3", "90", "1", "20"}));
    const auto Mbpoll = RunProgram("/usr/bin/mbpoll", {"-m", "tcp", "-a", "3", "-p", Port, "-0", "-1", "-t", "4", "-r",
                                                       "90", "-c", "1", "127.0.0.1"},
                                   30s);
    EXPECT_EQ(Mbpoll.ExitCode, 0) << Mbpoll.Out << Mbpoll.Err;
    EXPECT_THAT(Mbpoll.Out, HasSubstr("[90]: \t96"));
    for (auto& Client : Clients) {
        EXPECT_EQ(Client->Wait(60s), 0) << Client->Out() << Client->Err();
        std::string Expected;
        for (int i = 0; i < 20; ++i)
            Expected += "96\n";
        EXPECT_EQ(Client->Out(), Expected);
    }
}

TEST(GatewayInterop, PymodbusSerialServerBehindIt)
{
    testsupport::TPtyRelay Line;
    testsupport::TChildProcess Server(Python, {"-c", PymodbusPeer, "serial", Line.PathB()});
    TGatewayProcess Gateway({"--port", Line.PathA(), "--timeout", "500", "--retries", "3"});
    testsupport::TMbapClient Client(Gateway.Port());
    std::optional<testsupport::TMbapReply> Reply;
    // pymodbus needs a moment to open its port.
    for (uint16_t Tid = 1; Tid < 40 && !(Reply && Reply->Pdu.size() == 8); ++Tid) {
        Reply = Client.Ask(Tid, 1, {0x03, 0x00, 0x0A, 0x00, 0x03});
        if (!Reply || Reply->Pdu.size() != 8)
            std::this_thread::sleep_for(250ms);
    }
    ASSERT_TRUE(Reply);
    EXPECT_EQ(Reply->Pdu, (std::vector<uint8_t>{0x03, 0x06, 0x00, 30, 0x00, 33, 0x00, 36}));
    // The serial-line codes beyond the registers, and file records, which
    // pymodbus serves: each reply comes back under its own function code.
    const std::vector<std::vector<uint8_t>> Others{
        {0x08, 0x00, 0x00, 0x12, 0x34},  // diagnostics: echo
        {0x07},                          // read exception status
        {0x0B},                          // comm event counter
        {0x0C},                          // comm event log
        {0x11},                          // report server id
        {0x14, 0x07, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02},  // read file record
        {0x15, 0x0B, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x12, 0x34, 0x56, 0x78},  // write file record
    };
    uint16_t Tid = 100;
    for (const auto& Pdu : Others) {
        const auto Other = Client.Ask(++Tid, 1, Pdu);
        ASSERT_TRUE(Other) << int(Pdu[0]);
        EXPECT_EQ(Other->TransactionId, Tid);
        ASSERT_FALSE(Other->Pdu.empty());
        EXPECT_EQ(Other->Pdu[0], Pdu[0]) << int(Pdu[0]) << ": " << int(Other->Pdu.back());
        if (Pdu[0] == 0x08) {
            EXPECT_EQ(Other->Pdu, Pdu);
        }
    }
}

struct TLineBehind {
    const char* Name;
    std::vector<std::string> Simulate;  // besides the simulator's defaults
    bool Paced;                         // through a 9600 baud UART relay
    bool Tcp;                           // the simulator serves TCP: the gateway relays TCP to TCP
    std::vector<std::string> GatewayLine;
};

class GatewayLines : public ::testing::TestWithParam<TLineBehind> {};

TEST_P(GatewayLines, ServesTheSimulatorBehindIt)
{
    const TLineBehind& Case = GetParam();
    std::unique_ptr<testsupport::TUartRelay> Uart;
    std::unique_ptr<testsupport::TChildProcess> OnUart;
    std::unique_ptr<TSimulator> Simulator;
    std::vector<std::string> Args = Case.GatewayLine;
    if (Case.Paced) {
        // The simulator on one end of the relay: it says so on stderr.
        Uart = std::make_unique<testsupport::TUartRelay>(9600);
        OnUart = std::make_unique<testsupport::TChildProcess>(
            testsupport::BuiltProgram("src/cli/zelvo-modbus"), std::vector<std::string>{"simulate", "--port", Uart->PathB()});
        ASSERT_TRUE(OnUart->ReadLine(10s, testsupport::TStream::Err));
        Args.insert(Args.end(), {"--port", Uart->PathA()});
    } else {
        Simulator = std::make_unique<TSimulator>(Case.Simulate);
        Args.insert(Args.end(), {Case.Tcp ? "--tcp" : "--port", Simulator->Path()});
    }
    TGatewayProcess Gateway(Args);
    testsupport::TMbapClient Client(Gateway.Port());
    for (uint16_t Tid = 1; Tid <= 3; ++Tid) {
        const auto Image = Client.Ask(Tid, 3, {0x03, 0x00, 0x00, 0x00, 0x64});
        ASSERT_TRUE(Image);
        EXPECT_EQ(Image->TransactionId, Tid);
        EXPECT_EQ(Image->Pdu.size(), 202u);
    }
    // Beyond the registers, codes pass as they came, and the device's own
    // answer comes back: the gas monitor serves none of these and says so
    // itself (the gateway answers 0x01 only under --read-only).
    uint16_t Tid = 10;
    for (const std::vector<uint8_t>& Pdu : {std::vector<uint8_t>{0x08, 0x00, 0x00, 0x12, 0x34},
                                            std::vector<uint8_t>{0x07}, std::vector<uint8_t>{0x41, 0x01, 0x02}}) {
        const auto Reply = Client.Ask(++Tid, 3, Pdu);
        ASSERT_TRUE(Reply) << int(Pdu[0]);
        EXPECT_EQ(Reply->TransactionId, Tid);
        EXPECT_EQ(Reply->Pdu, (std::vector<uint8_t>{static_cast<uint8_t>(Pdu[0] | 0x80), 0x01})) << int(Pdu[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, GatewayLines,
    ::testing::Values(TLineBehind{"rtu_at_9600_baud", {}, true, false, {}},
                      TLineBehind{"ascii", {"--mode", "ascii"}, false, false, {"--mode", "ascii"}},
                      TLineBehind{"tcp_mbap", {"--listen", "0"}, false, true, {}},
                      TLineBehind{"rtu_over_tcp", {"--listen", "0", "--framing", "rtu"}, false, true, {"--framing", "rtu"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace interop
