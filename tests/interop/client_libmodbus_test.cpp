// Our client against an independent server: libmodbus serving RTU on the far
// end of a pseudo-terminal cable. Values are checked on both sides.

#include "modbus/client.h"
#include "modbus/connection.h"
#include "modbus/event_loop.h"
#include "support/libmodbus_server.h"
#include "support/pty_relay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

namespace {

using namespace rezidiz;
using namespace std::chrono_literals;

// The server is constructed with this address and the client is pointed at it. The last test sends
// to this address plus one to get no answer.
constexpr uint8_t ServerAddress = 17;

// Relay is declared before Server, since Server opens Relay.PathB() during member construction.
// Connection and Client are only wired together in SetUp.
class ClientAgainstLibmodbus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The client sends its requests through this connection; the port and framing settings
        // below apply to all of them.
        Client.SetConnection(&Connection);
        Client.SetServerAddress(ServerAddress);
        Connection.SetPort(Relay.PathA());
        Connection.SetBaudRate(br9600);
        Connection.SetParity(psNone);
        // libmodbus answers in one write; 20 ms of silence ends a frame safely.
        Connection.SetMinimumSilentInterval(20);
        // Replies end by their length, as the tool and the viewer read them;
        // the silence rule is what every other link test runs on.
        Connection.SetEarlyFrameEnd(true);
        // Every completed transaction is recorded by ID. Await polls this map, and the broadcast
        // test counts its entries.
        Client.OnTransactionProcessed = [this](TModbusClient*, const TTransactionInfo& Info, uint8_t, bool) {
            Finished[Info.ID] = Info;
        };
        // Opened last, after every setting is in place.
        Connection.Open();
    }

    // Runs the event loop until transaction ID has been reported.
    TTransactionInfo Await(uint32_t ID)
    {
        // RunUntil drives the event loop until the ID shows up or 3 s pass. If it times out,
        // operator[] inserts a default TTransactionInfo, so the caller's Reply check fails rather
        // than crashing.
        EXPECT_TRUE(RunUntil([&] { return Finished.count(ID) != 0; }, 3s)) << "transaction " << ID;
        return Finished[ID];
    }

    testsupport::TPtyRelay Relay;
    testsupport::TLibmodbusServer Server{Relay.PathB(), ServerAddress};
    TModbusConnection Connection;
    TModbusClient Client;
    std::map<uint32_t, TTransactionInfo> Finished;
};

TEST_F(ClientAgainstLibmodbus, ReadsHoldingAndInputRegistersUpToTheLimits)
{
    // 65411 + 124 = 65535, so the holding range ends on the last address. 125 registers is the
    // Modbus limit for one read.
    for (uint16_t i = 0; i < 125; ++i) {
        Server.SetHoldingRegister(static_cast<uint16_t>(65411 + i), static_cast<uint16_t>(0xF000 + i));
        Server.SetInputRegister(static_cast<uint16_t>(i), static_cast<uint16_t>(i * 517));
    }
    TRegValues Holding, Input;
    uint16_t HoldingStart = 0;
    Client.OnHoldingRegistersRead = [&](TModbusClient*, const TTransactionInfo&, uint16_t Start, uint16_t,
                                        const TRegValues& Values) {
        HoldingStart = Start;
        Holding = Values;
    };
    Client.OnInputRegistersRead = [&](TModbusClient*, const TTransactionInfo&, uint16_t, uint16_t,
                                      const TRegValues& Values) { Input = Values; };

    // The last 125 registers of the address space, and 125 from the start.
    EXPECT_EQ(Await(Client.ReadHoldingRegisters(65411, 125)).Reply, srNormalReply);
    // Each Await finishes before the next request is sent, so the two reads never overlap on the
    // line.
    EXPECT_EQ(Await(Client.ReadInputRegisters(0, 125)).Reply, srNormalReply);

    // The event must report the requested start as well as the values.
    EXPECT_EQ(HoldingStart, 65411);
    ASSERT_EQ(Holding.size(), 125u);
    ASSERT_EQ(Input.size(), 125u);
    for (uint16_t i = 0; i < 125; ++i) {
        EXPECT_EQ(Holding[i], 0xF000 + i) << i;
        EXPECT_EQ(Input[i], static_cast<uint16_t>(i * 517)) << i;
    }
}

TEST_F(ClientAgainstLibmodbus, WritesRegistersSingleMultipleAndMasked)
{
    TRegValues Many;
    // 123 registers is the Modbus limit for one write-multiple request. Setting the top bit makes
    // every value differ from the server's zeros.
    for (uint16_t i = 0; i < 123; ++i)
        Many.push_back(static_cast<uint16_t>(0x8000 | i));
    // This starting value is taken from the mask-write definition example, checked below.
    Server.SetHoldingRegister(300, 0x0012);
    uint16_t MaskAddress = 0, AndMask = 0, OrMask = 0;
    Client.OnSingleRegisterMaskWrite = [&](TModbusClient*, const TTransactionInfo&, uint16_t Address, uint16_t And,
                                           uint16_t Or) {
        MaskAddress = Address;
        AndMask = And;
        OrMask = Or;
    };

    // 65535 checks that the single write reaches the last address.
    EXPECT_EQ(Await(Client.WriteSingleRegister(65535, 0xBEEF)).Reply, srNormalReply);
    EXPECT_EQ(Await(Client.WriteMultipleRegisters(1000, Many)).Reply, srNormalReply);
    EXPECT_EQ(Await(Client.MaskWriteSingleRegister(300, 0x00F2, 0x0025)).Reply, srNormalReply);

    EXPECT_EQ(Server.HoldingRegister(65535), 0xBEEF);
    for (uint16_t i = 0; i < 123; ++i)
        EXPECT_EQ(Server.HoldingRegister(static_cast<uint16_t>(1000 + i)), Many[i]) << i;
    // 1000 + 122 is the last register written, so 1123 must still hold zero.
    EXPECT_EQ(Server.HoldingRegister(1123), 0) << "nothing past the last value";
    // (0x0012 AND 0x00F2) OR (0x0025 AND NOT 0x00F2): the worked example of
    // the function's definition.
    EXPECT_EQ(Server.HoldingRegister(300), 0x0017);
    EXPECT_EQ(MaskAddress, 300);
    EXPECT_EQ(AndMask, 0x00F2);
    EXPECT_EQ(OrMask, 0x0025);
}

TEST_F(ClientAgainstLibmodbus, ReadWriteMultipleWritesBeforeItReads)
{
    Server.SetHoldingRegister(11, 7);
    TRegValues Read, Written;
    Client.OnMultipleRegistersReadWrite = [&](TModbusClient*, const TTransactionInfo&, uint16_t, uint16_t,
                                              const TRegValues& ReadValues, uint16_t, uint16_t,
                                              const TRegValues& WriteValues) {
        Read = ReadValues;
        Written = WriteValues;
    };

    // The read range overlaps the written one: the server writes first.
    EXPECT_EQ(Await(Client.ReadWriteMultipleRegisters(10, 3, 12, {0xAAAA, 0x5555})).Reply, srNormalReply);

    // Read covers 10..12 and the write covers 12..13. Register 10 is 0, register 11 is 7, and
    // register 12 already holds the written 0xAAAA.
    EXPECT_EQ(Read, (TRegValues{0, 7, 0xAAAA}));
    EXPECT_EQ(Written, (TRegValues{0xAAAA, 0x5555}));
    EXPECT_EQ(Server.HoldingRegister(12), 0xAAAA);
    EXPECT_EQ(Server.HoldingRegister(13), 0x5555);
}

TEST_F(ClientAgainstLibmodbus, ReadsCoilsAndDiscreteInputsAcrossByteBoundaries)
{
    // Twelve bits span two reply bytes: eight in the first byte and four in the second.
    const TBitValues Pattern{true, false, true, true, false, false, false, false, true, true, false, true};
    for (size_t i = 0; i < Pattern.size(); ++i) {
        Server.SetCoil(static_cast<uint16_t>(100 + i), Pattern[i]);
        // 65524 + 11 = 65535, so the discrete inputs end on the last address.
        Server.SetDiscreteInput(static_cast<uint16_t>(65524 + i), Pattern[i]);
    }
    // This is the last bit of the 2000-bit read below.
    Server.SetCoil(1999, true);
    TBitValues Coils, Inputs, Wide;
    // Keep returns a callback that writes into Into by reference, so the target vector must
    // outlive the reads. Locals of the test do.
    auto Keep = [](TBitValues& Into) {
        return [&Into](TModbusClient*, const TTransactionInfo&, uint16_t, uint16_t, const TBitValues& Values) {
            Into = Values;
        };
    };
    Client.OnCoilsRead = Keep(Coils);
    Client.OnDiscreteInputsRead = Keep(Inputs);

    EXPECT_EQ(Await(Client.ReadCoils(100, 12)).Reply, srNormalReply);
    EXPECT_EQ(Await(Client.ReadDiscreteInputs(65524, 12)).Reply, srNormalReply);
    // 2000 bits are the most libmodbus sends in one reply.
    Client.OnCoilsRead = Keep(Wide);
    EXPECT_EQ(Await(Client.ReadCoils(0, 2000)).Reply, srNormalReply);

    EXPECT_EQ(Coils, Pattern);
    EXPECT_EQ(Inputs, Pattern);
    ASSERT_EQ(Wide.size(), 2000u);
    EXPECT_TRUE(Wide[1999]);
    // Coils 100 and 101 hold Pattern[0] (true) and Pattern[1] (false).
    EXPECT_TRUE(Wide[100]);
    EXPECT_FALSE(Wide[101]);
}

TEST_F(ClientAgainstLibmodbus, WritesSingleAndMultipleCoils)
{
    // The coil starts true so that writing false to it can be seen.
    Server.SetCoil(8, true);
    // Ten bits take two bytes, leaving six padding bits; coil 110 is the first of them.
    const TBitValues Pattern{true, false, true, true, false, false, false, false, true, true};

    EXPECT_EQ(Await(Client.WriteSingleCoil(7, true)).Reply, srNormalReply);
    EXPECT_EQ(Await(Client.WriteSingleCoil(8, false)).Reply, srNormalReply);
    EXPECT_EQ(Await(Client.WriteMultipleCoils(100, Pattern)).Reply, srNormalReply);

    EXPECT_TRUE(Server.Coil(7));
    EXPECT_FALSE(Server.Coil(8));
    for (size_t i = 0; i < Pattern.size(); ++i)
        EXPECT_EQ(Server.Coil(static_cast<uint16_t>(100 + i)), Pattern[i]) << i;
    EXPECT_FALSE(Server.Coil(110)) << "the padding bits of the last byte stay unwritten";
}

TEST_F(ClientAgainstLibmodbus, ReportServerIDHandsOverLibmodbusIdentification)
{
    // -1 shows that the event never fired.
    int32_t Count = -1;
    TServerIdentificationData Data;
    Client.OnServerIdentificationReport = [&](TModbusClient*, const TTransactionInfo&, int32_t ACount,
                                              const TServerIdentificationData& AData) {
        Count = ACount;
        Data = AData;
    };

    EXPECT_EQ(Await(Client.ReportServerID()).Reply, srNormalReply);

    // libmodbus reports its fixed identifier 0xB4, "run" (0xFF) and its name.
    ASSERT_GE(Count, 5);
    ASSERT_EQ(Data.size(), static_cast<size_t>(Count));
    EXPECT_EQ(Data[0], 0xB4);
    EXPECT_EQ(Data[1], 0xFF);
    EXPECT_EQ(std::string(Data.begin() + 2, Data.begin() + 5), "LMB");
}

// libmodbus 3.1.6 answers an unknown function code that carries no data with
// exception 1, and a read of more bits than it sends at once with exception 3.
// (It leaves codes 7, 8, 20 and 21 unanswered: it has no reply for 7 and
// cannot delimit requests of the others, so they show no exception reply.)
TEST_F(ClientAgainstLibmodbus, ExceptionRepliesReachTheEvents)
{
    // Starts as one true bit, so the checks can see the event replace it.
    TBitValues Coils{true};
    TTransactionInfo CoilsInfo;
    Client.OnCoilsRead = [&](TModbusClient*, const TTransactionInfo& Info, uint16_t, uint16_t,
                             const TBitValues& Values) {
        CoilsInfo = Info;
        Coils = Values;
    };
    std::string Pdu;
    // Strips the RTU frame's leading address byte and trailing two CRC bytes, leaving only the
    // PDU.
    Client.OnCustomTransactionComplete = [&](TModbusClient*, TModbusTransaction& T, uint8_t) {
        const TModbusBuffer& Reply = T.ReplyBuffer();
        Pdu.assign(Reply.StartPtr() + 1, Reply.StartPtr() + Reply.Size() - 2);
    };
    Server.SetCoil(0, true);

    // 2001 is one more than libmodbus sends in a reply.
    const TTransactionInfo TooMany = Await(Client.ReadCoils(0, 2001));
    const TTransactionInfo Unknown = Await(Client.InitCustomTransaction(0x41, {}, false));

    EXPECT_EQ(TooMany.Reply, srExceptionReply);
    EXPECT_EQ(TooMany.ExceptionCode, 3);
    EXPECT_EQ(TooMany.Exception, seIllegalDataValue);
    EXPECT_EQ(CoilsInfo.Reply, srExceptionReply) << "the event sees the outcome";
    EXPECT_EQ(Coils, TBitValues(2001, false)) << "nothing read from an exception reply";
    EXPECT_EQ(Unknown.Reply, srExceptionReply);
    EXPECT_EQ(Unknown.ExceptionCode, 1);
    EXPECT_EQ(Unknown.Exception, seIllegalCommand);
    // The reply function code is 0x41 with its top bit set, followed by exception code 1.
    EXPECT_EQ(Pdu, std::string("\xC1\x01"));
    EXPECT_EQ(Client.ExceptionCodeToStr(Unknown.ExceptionCode), "Illegal command");
}

TEST_F(ClientAgainstLibmodbus, BroadcastWriteReachesTheServerWithoutAnyEvent)
{
    // Broadcasts get no reply, so this delay is all that spaces one request from the next on the
    // line.
    Connection.SetTurnaroundDelay(20);
    const uint32_t Before = Server.Handled();

    // Sent on the connection itself rather than through the client, so no transaction ID is issued
    // for either.
    Connection.WriteSingleRegister(5, 4321, nullptr);
    Connection.WriteMultipleCoils(40, {true, true, false, true}, nullptr);

    // Both requests must be counted before the values are checked.
    ASSERT_TRUE(Server.WaitHandled(Before + 2, 2s));
    EXPECT_EQ(Server.HoldingRegister(5), 4321);
    // Coil 43 takes the fourth bit of the pattern, which is true.
    EXPECT_TRUE(Server.Coil(43));
    // A later request is answered normally: libmodbus left the line quiet.
    const uint32_t ID = Client.ReadHoldingRegisters(5, 1);
    EXPECT_EQ(Await(ID).Reply, srNormalReply);
    // Only the holding-register read reached OnTransactionProcessed.
    EXPECT_EQ(Finished.size(), 1u) << "the broadcasts are reported to nobody";
}

TEST_F(ClientAgainstLibmodbus, RequestForAnotherServerTimesOut)
{
    // The short timeout keeps the unanswered request well inside Await's 3 s limit.
    Connection.SetReceiveTimeout(100);
    // Address 18; the server answers only 17.
    Client.SetServerAddress(ServerAddress + 1);

    const TTransactionInfo Info = Await(Client.ReadHoldingRegisters(0, 1));

    // With no reply the result is srNone rather than an exception.
    EXPECT_EQ(Info.Reply, srNone);
    EXPECT_EQ(Info.Retries, 1u);
}

}  // namespace
