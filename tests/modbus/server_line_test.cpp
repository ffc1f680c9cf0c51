// Servers on a connection in server mode, with the test playing the client
// on the far end of a pseudo-terminal: what goes back over the line.

#include "modbus/connection.h"
#include "modbus/event_loop.h"
#include "modbus/server.h"

#include "modbus/frame_hex.h"
#include "support/pty_pair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace rezidiz::test {
namespace {

using namespace std::chrono_literals;

// A server that lets every holding register be written and read back.
class TRegisterServer : public TModbusServer {
public:
    std::map<uint16_t, uint16_t> Registers;

protected:
    bool DoAcceptCommand(uint8_t Command) override { return Command == 3 || Command == 6; }
    bool DoCanReadHoldingRegister(uint16_t) override { return true; }
    uint16_t DoGetHoldingRegisterValue(uint16_t RegAddr) override { return Registers[RegAddr]; }
    TItemWriteStatus DoCanWriteHoldingRegister(uint16_t, uint16_t) override { return iwsAllowWrite; }
    void DoSetHoldingRegisterValue(uint16_t RegAddr, uint16_t RegValue) override { Registers[RegAddr] = RegValue; }
};

class ServerLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        First.SetAddress(1);
        Second.SetAddress(2);
        First.SetConnection(&Connection);
        Second.SetConnection(&Connection);
        Connection.SetConnectionMode(cmServer);
        Connection.SetPort(Pty.SlavePath());
        Connection.Open();
    }

    // Writes Frame (its CRC appended) as the client would.
    void Send(TFrameData Frame)
    {
        TModbusBuffer buffer(256);
        buffer.PutBlock(Frame.data(), static_cast<int32_t>(Frame.size()));
        Connection.EmitErrorCheck(buffer);
        Pty.Write(TFrameData(buffer.StartPtr(), buffer.StartPtr() + buffer.Size()));
    }

    // Serves the line on this thread until Done holds.
    bool ServeUntil(const std::function<bool()>& Done) { return RunUntil(Done, 3s); }

    // What has arrived on the client's side after the line was served for Within.
    std::string Received(std::chrono::milliseconds Within)
    {
        RunUntil([] { return false; }, Within);
        return ToHex(Pty.Read(256, 20ms));
    }

    testsupport::TPtyPair Pty;
    TModbusConnection Connection;
    TRegisterServer First;
    TRegisterServer Second;
};

TEST_F(ServerLineTest, TheAddressedServerAnswers)
{
    Second.Registers[5] = 0xCAFE;
    Send({0x02, 0x03, 0x00, 0x05, 0x00, 0x01});
    EXPECT_EQ(Received(300ms).substr(0, 14), "02 03 02 CA FE");
}

TEST_F(ServerLineTest, ABroadcastWriteReachesEveryServerAndIsNotAnswered)
{
    Send({0x00, 0x06, 0x00, 0x0A, 0x12, 0x34});
    ASSERT_TRUE(ServeUntil([&] { return First.Registers.count(10) && Second.Registers.count(10); }));
    EXPECT_EQ(First.Registers[10], 0x1234);
    EXPECT_EQ(Second.Registers[10], 0x1234);
    EXPECT_EQ(Received(150ms), "");
}

TEST_F(ServerLineTest, ARequestForAnotherAddressIsNotAnswered)
{
    Send({0x09, 0x03, 0x00, 0x00, 0x00, 0x01});
    EXPECT_EQ(Received(150ms), "");
}

}  // namespace
}  // namespace rezidiz::test
