// The server's answers to prepared requests: refusals by default, limits,
// short requests, permissions before values, absorbed value errors and
// broadcasts. The connection is open on a pseudo-terminal only because the
// server insists on an active one; nothing goes over the line here.

#include "modbus/connection.h"
#include "modbus/server.h"
#include "modbus/transaction.h"

#include "modbus/frame_hex.h"
#include "modbus/raised.h"
#include "support/pty_pair.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace rezidiz::test {
namespace {

// A request PDU: function code and two 16-bit fields, high byte first.
TFrameData Pdu(uint8_t Command, uint16_t First, uint16_t Second)
{
    // Worked example: Pdu(3, 0x0102, 0xBEEF) gives 03 01 02 BE EF, because each uint8_t cast keeps
    // only the low byte of its shift.
    return {Command, uint8_t(First >> 8), uint8_t(First), uint8_t(Second >> 8), uint8_t(Second)};
}

// A write-multiple PDU (15 or 16) with DataSize data bytes after the byte count.
TFrameData WritePdu(uint8_t Command, uint16_t Start, uint16_t Count, size_t DataSize, uint8_t Fill = 0x55)
{
    TFrameData pdu = Pdu(Command, Start, Count);
    // The byte count is DataSize cut to one byte and is independent of Count, so callers can make
    // the two disagree to build malformed requests.
    pdu.push_back(uint8_t(DataSize));
    pdu.insert(pdu.end(), DataSize, Fill);
    return pdu;
}

// Takes A by value, so the caller's frame is left unchanged and the joined copy is returned.
TFrameData Concat(TFrameData A, const TFrameData& B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Connection.SetPort(Pty.SlavePath());
        Connection.Open();
        Server.SetConnection(&Connection);
        // Records every exception reply the server reports as "command:exception:code". The check
        // on Sender confirms the handler is called with this server.
        Server.OnCommandHandlerException = [this](TModbusServer* Sender, uint8_t Command, TServerException E,
                                                  uint8_t Code) {
            EXPECT_EQ(Sender, &Server);
            Exceptions.push_back(std::to_string(Command) + ":" + std::to_string(E) + ":" + std::to_string(Code));
        };
    }

    // Accepts every code and permits every item. Holding register n holds
    // 0x1000 + n, input register n 0x2000 + n; coils and discrete inputs at
    // odd addresses are on. Writes land in Stored and StoredCoils.
    void ServeEverything()
    {
        // Each handler sets its out parameter. A handler left unset leaves the default, which the
        // tests below show refuses the command or the item.
        Server.OnAcceptCommand = [](TModbusServer*, uint8_t, bool& Accept) { Accept = true; };
        Server.OnCanReadCoil = [](TModbusServer*, uint16_t, bool& Allow) { Allow = true; };
        Server.OnCanReadDiscreteInput = [](TModbusServer*, uint16_t, bool& Allow) { Allow = true; };
        Server.OnCanReadHoldingRegister = [](TModbusServer*, uint16_t, bool& Allow) { Allow = true; };
        Server.OnCanReadInputRegister = [](TModbusServer*, uint16_t, bool& Allow) { Allow = true; };
        Server.OnCanWriteCoil = [](TModbusServer*, uint16_t, bool, TItemWriteStatus& S) { S = iwsAllowWrite; };
        Server.OnCanWriteHoldingRegister = [](TModbusServer*, uint16_t, uint16_t, TItemWriteStatus& S) {
            S = iwsAllowWrite;
        };
        // Addr % 2 turns odd addresses on, so coils 0..7 read as bits 0,1,0,1,0,1,0,1 from the
        // least significant bit, which is the byte 0xAA.
        Server.OnGetCoilValue = [](TModbusServer*, uint16_t Addr, bool& Value) { Value = Addr % 2; };
        Server.OnGetDiscreteInputValue = [](TModbusServer*, uint16_t Addr, bool& Value) { Value = Addr % 2; };
        Server.OnGetHoldingRegisterValue = [](TModbusServer*, uint16_t Addr, uint16_t& V) { V = 0x1000 + Addr; };
        Server.OnGetInputRegisterValue = [](TModbusServer*, uint16_t Addr, uint16_t& V) { V = 0x2000 + Addr; };
        Server.OnSetCoilValue = [this](TModbusServer*, uint16_t Addr, bool Value) { StoredCoils[Addr] = Value; };
        Server.OnSetHoldingRegisterValue = [this](TModbusServer*, uint16_t Addr, uint16_t V) { Stored[Addr] = V; };
    }

    // Answers Pdu sent to Address in Transaction; returns the reply without
    // its error check (empty when there is none), having checked that.
    std::string Answer(TModbusTransaction& Transaction, const TFrameData& Pdu, uint8_t Address = 1)
    {
        // The query is rebuilt from size 0, so a transaction reused across calls carries only this
        // request's bytes within its new size.
        TModbusBuffer& query = Transaction.QueryBuffer();
        query.SetSize(0);
        query.PutByte(Address);
        query.PutBlock(Pdu.data(), static_cast<int32_t>(Pdu.size()));
        // The connection appends its own error check, so the query matches the check the
        // connection verifies.
        Connection.EmitErrorCheck(query);
        Transaction.Info.Address = Address;
        // Clearing the reply first means an empty reply after processing can only mean the server
        // produced none, as it does for broadcast writes.
        Transaction.ReplyBuffer().SetSize(0);
        Server.ProcessTransaction(Transaction);
        TModbusBuffer& reply = Transaction.ReplyBuffer();
        if (reply.Size() == 0)
            return "";
        EXPECT_TRUE(Connection.VerifyErrorCheck(reply));
        // The error check is verified and then trimmed off, so expected strings carry only the
        // address, the function and the data.
        return ToHex(reply.StartPtr(), static_cast<size_t>(reply.Size() - Connection.ErrorCheckSize()));
    }

    std::string Answer(const TFrameData& Pdu, uint8_t Address = 1)
    {
        // Each call gets a fresh transaction sized to the connection's largest frame, so nothing
        // from an earlier request is reused.
        TModbusTransaction transaction(static_cast<uint32_t>(Connection.MaxFrameSize()));
        return Answer(transaction, Pdu, Address);
    }

    testsupport::TPtyPair Pty;
    TModbusConnection Connection;
    TModbusServer Server;
    std::map<uint16_t, uint16_t> Stored;
    std::map<uint16_t, bool> StoredCoils;
    std::vector<std::string> Exceptions;  // "command:exception:code"
};

TEST_F(ServerTest, WithoutHandlersEveryRequestIsRefusedAsIllegalFunction)
{
    // 0x83 is function 3 with its high bit set, which marks an exception reply; code 01 is illegal
    // function. The recorded "3:1:1" gives command 3, exception value 1 and code 1.
    EXPECT_EQ(Answer(Pdu(3, 0, 3)), "01 83 01");
    EXPECT_EQ(Answer(Pdu(6, 10, 1)), "01 86 01");
    EXPECT_EQ(Exceptions, (std::vector<std::string>{"3:1:1", "6:1:1"}));
}

TEST_F(ServerTest, AcceptedButNotReadableIsIllegalDataAddress)
{
    // Accepting the command without permitting any item moves the refusal to code 02, illegal data
    // address, for the write as well as the reads.
    Server.OnAcceptCommand = [](TModbusServer*, uint8_t, bool& Accept) { Accept = true; };
    EXPECT_EQ(Answer(Pdu(3, 0, 3)), "01 83 02");
    EXPECT_EQ(Answer(Pdu(1, 0, 3)), "01 81 02");
    EXPECT_EQ(Answer(Pdu(6, 10, 1)), "01 86 02");
}

TEST_F(ServerTest, UnsupportedCodesAreRefusedWithoutAskingAndBroadcastsGetNothing)
{
    int asked = 0;
    Server.OnAcceptCommand = [&](TModbusServer*, uint8_t, bool& Accept) {
        ++asked;
        Accept = true;
    };
    // Codes 0x16, 0x17 and 0x08 are refused with 01 without OnAcceptCommand being called, since
    // asked stays 0. Sent to address 0, the same refusal gives no reply at all.
    EXPECT_EQ(Answer(TFrameData{0x16, 0, 1, 0xFF, 0, 0, 0}), "01 96 01");
    EXPECT_EQ(Answer(TFrameData{0x17, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0}), "01 97 01");
    EXPECT_EQ(Answer(TFrameData{0x08, 0, 0, 0x12, 0x34}), "01 88 01");
    EXPECT_EQ(Answer(TFrameData{0x16, 0, 1, 0xFF, 0, 0, 0}, 0), "");
    EXPECT_EQ(asked, 0);
}

TEST_F(ServerTest, NormalRepliesCarryTheServersAddressAndTheValues)
{
    ServeEverything();
    Server.SetAddress(7);
    // Registers 10..12 hold 0x100A..0x100C: byte count 06, then each value high byte first, after
    // the server's address 7.
    EXPECT_EQ(Answer(Pdu(3, 10, 3), 7), "07 03 06 10 0A 10 0B 10 0C");
    EXPECT_EQ(Answer(Pdu(4, 5, 1), 7), "07 04 02 20 05");
    // Bits 0..9, odd ones on: 0xAA, then bit 9 alone in the low bits of the last byte.
    EXPECT_EQ(Answer(Pdu(1, 0, 10), 7), "07 01 02 AA 02");
    // Discrete inputs 1..3 are on, off and on; bits 1,0,1 from the least significant bit give
    // 0x05.
    EXPECT_EQ(Answer(Pdu(2, 1, 3), 7), "07 02 01 05");
    EXPECT_EQ(Answer(Pdu(6, 0x0102, 0xBEEF), 7), "07 06 01 02 BE EF");
    // Stores 0x1111 in registers 20 and 21; the reply echoes start 0x0014 and count 0x0002.
    EXPECT_EQ(Answer(WritePdu(16, 20, 2, 4, 0x11), 7), "07 10 00 14 00 02");
    // Ten coils from 30 with data 0x05 0x03: 0x05 sets coils 30 and 32, and 0x03 sets coils 38 and
    // 39, as StoredCoils shows below.
    EXPECT_EQ(Answer(Concat(Pdu(15, 30, 10), TFrameData{2, 0x05, 0x03}), 7), "07 0F 00 1E 00 0A");
    EXPECT_EQ(Stored, (std::map<uint16_t, uint16_t>{{0x0102, 0xBEEF}, {20, 0x1111}, {21, 0x1111}}));
    EXPECT_EQ(StoredCoils, (std::map<uint16_t, bool>{{30, true}, {31, false}, {32, true}, {33, false},
                                                     {34, false}, {35, false}, {36, false}, {37, false},
                                                     {38, true}, {39, true}}));
    EXPECT_TRUE(Exceptions.empty());
}

struct TLimitCase {
    const char* Name;
    TFrameData Pdu;
    const char* ReplyStart;
    size_t ReplySize;  // bytes without the error check
};

TEST_F(ServerTest, CountsAndAddressRangesAreChecked)
{
    ServeEverything();
    // Worked sizes: 2008 coils take 251 data bytes (0xFB), so the reply is 3 + 251 = 254 bytes,
    // and one coil more is refused with 03. 125 registers take 250 bytes (0xFA) for 253 in all. A
    // write of 1976 coils (0x07B8) carries 247 bytes, and 123 registers (0x7B) carry 246. A read
    // at 65535 returns 0x1000 + 0xFFFF, which wraps in uint16_t to 0x0FFF. Ranges that run past
    // address 65535 are refused with 02.
    const TLimitCase cases[] = {
        {"2008 coils", Pdu(1, 0, 2008), "01 01 FB", 254},
        {"2009 coils", Pdu(1, 0, 2009), "01 81 03", 3},
        {"no discrete inputs", Pdu(2, 0, 0), "01 82 03", 3},
        {"125 registers", Pdu(3, 0, 125), "01 03 FA", 253},
        {"126 input registers", Pdu(4, 0, 126), "01 84 03", 3},
        {"no registers", Pdu(3, 0, 0), "01 83 03", 3},
        {"1976 coils written", WritePdu(15, 0, 1976, 247), "01 0F 00 00 07 B8", 6},
        // A request for more than the limits cannot carry its data in one
        // frame: the count alone must refuse it.
        {"1977 coils written", WritePdu(15, 0, 1977, 0), "01 8F 03", 3},
        {"no coils written", WritePdu(15, 0, 0, 1), "01 8F 03", 3},
        {"123 registers written", WritePdu(16, 0, 123, 246), "01 10 00 00 00 7B", 6},
        {"124 registers written", WritePdu(16, 0, 124, 0), "01 90 03", 3},
        {"no registers written", WritePdu(16, 0, 0, 2), "01 90 03", 3},
        {"start 65535, one register", Pdu(3, 0xFFFF, 1), "01 03 02 0F FF", 5},
        {"start 65535, two registers", Pdu(3, 0xFFFF, 2), "01 83 02", 3},
        {"coils read past 65535", Pdu(1, 0xFFF8, 9), "01 81 02", 3},
        {"coils written past 65535", WritePdu(15, 0xFFF0, 17, 3), "01 8F 02", 3},
        {"registers written past 65535", WritePdu(16, 0xFFFF, 2, 4), "01 90 02", 3},
    };
    // Each case is checked both by its start and by its length, so a reply with the right start
    // but extra or missing data still fails.
    for (const TLimitCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string reply = Answer(c.Pdu);
        EXPECT_THAT(reply, ::testing::StartsWith(c.ReplyStart));
        EXPECT_EQ(Hex(reply).size(), c.ReplySize);
    }
    // Only the accepted write cases store anything, 123 registers and 1976 coils from address 0,
    // so the refused ones wrote nothing.
    EXPECT_EQ(Stored.size(), 123u);
    EXPECT_EQ(StoredCoils.size(), 1976u);
}

TEST_F(ServerTest, ShortRequestsAreIllegalDataValueAndTheErrorCheckIsNeverReadAsData)
{
    ServeEverything();
    // Each PDU stops before the fields its code needs, or gives a byte count that disagrees with
    // its quantity. For example, WritePdu(16, 0, 1, 4) claims 4 bytes for one register, which
    // needs 2. All of them are refused with code 03.
    const std::pair<const char*, TFrameData> cases[] = {
        {"01 81 03", TFrameData{1}},
        {"01 83 03", TFrameData{3, 0, 0}},
        {"01 85 03", TFrameData{5, 0, 1}},
        {"01 86 03", TFrameData{6, 0, 1, 0x12}},
        {"01 8F 03", Pdu(15, 0, 8)},                            // no byte count
        {"01 8F 03", TFrameData{15, 0, 0, 0, 9, 2, 0xFF}},      // 9 coils need 2 data bytes
        {"01 90 03", TFrameData{16, 0, 0, 0, 2, 4, 0, 1, 0}},   // second register cut short
        // A byte count that disagrees with the quantity, though the data are
        // there: ambiguous, so nothing is written.
        {"01 8F 03", WritePdu(15, 0, 8, 2)},
        {"01 8F 03", TFrameData{15, 0, 0, 0, 9, 1, 0xFF, 0x01}},
        {"01 90 03", WritePdu(16, 0, 1, 4)},
        {"01 90 03", WritePdu(16, 0, 2, 2)},
    };
    for (const auto& [expected, pdu] : cases) {
        // The PDU labels each case, because several cases expect the same reply.
        SCOPED_TRACE(ToHex(pdu));
        EXPECT_EQ(Answer(pdu), expected);
    }
    EXPECT_TRUE(Stored.empty());
    EXPECT_TRUE(StoredCoils.empty());

    // A long request leaves its bytes in the reused buffer; a short one after
    // it must not pick them up.
    TModbusTransaction transaction(static_cast<uint32_t>(Connection.MaxFrameSize()));
    // This request leaves eight 0x77 bytes in the reused buffer. The next one claims eight data
    // bytes but carries only one, and is expected to be refused rather than read using the old
    // bytes or its error check as data.
    EXPECT_EQ(Answer(transaction, WritePdu(16, 40, 4, 8, 0x77)), "01 10 00 28 00 04");
    EXPECT_EQ(Answer(transaction, TFrameData{16, 0, 50, 0, 4, 8, 0x66}), "01 90 03");
    EXPECT_EQ(Stored.count(50), 0u);
}

TEST_F(ServerTest, SingleCoilTakesOnlyOnOrOff)
{
    ServeEverything();
    // 0xFF00 turns a coil on and 0x0000 turns it off; any other value, such as 0x00FF, is an
    // illegal data value and stores nothing.
    EXPECT_EQ(Answer(Pdu(5, 1, 0xFF00)), "01 05 00 01 FF 00");
    EXPECT_EQ(Answer(Pdu(5, 2, 0x0000)), "01 05 00 02 00 00");
    EXPECT_EQ(Answer(Pdu(5, 3, 0x00FF)), "01 85 03");
    EXPECT_EQ(StoredCoils, (std::map<uint16_t, bool>{{1, true}, {2, false}}));
}

TEST_F(ServerTest, WritePermissionIsAskedForEveryItemBeforeAnyIsStored)
{
    ServeEverything();
    std::vector<std::string> asked;
    // Permission is asked item by item in address order, and the first refusal stops the asking:
    // 12 is refused after 10 and 11 were asked. iwsIllegalAddress maps to code 02 and
    // iwsIllegalValue to 03.
    Server.OnCanWriteHoldingRegister = [&](TModbusServer*, uint16_t Addr, uint16_t Value, TItemWriteStatus& S) {
        asked.push_back(std::to_string(Addr) + "=" + std::to_string(Value));
        S = Addr == 12 ? iwsIllegalAddress : Addr == 22 ? iwsIllegalValue : iwsAllowWrite;
    };
    const TFrameData values{0, 1, 0, 2, 0, 3, 0, 4, 0, 5};
    // Concat({10}, values) places byte count 10 before the five register values 1..5.
    EXPECT_EQ(Answer(Concat(Pdu(16, 10, 5), Concat({10}, values))), "01 90 02");
    EXPECT_EQ(asked, (std::vector<std::string>{"10=1", "11=2", "12=3"}));
    // From start 20, register 22 gets iwsIllegalValue and the reply is 03. Stored stays empty
    // because every permission is asked before any value is set.
    EXPECT_EQ(Answer(Concat(Pdu(16, 20, 5), Concat({10}, values))), "01 90 03");
    EXPECT_TRUE(Stored.empty());

    Server.OnCanWriteCoil = [](TModbusServer*, uint16_t Addr, bool, TItemWriteStatus& S) {
        S = Addr == 2 ? iwsIllegalAddress : iwsAllowWrite;
    };
    // Data 0x1F turns all five coils on. Coil 2 is refused with 02, and no coil is stored.
    EXPECT_EQ(Answer(Concat(Pdu(15, 0, 5), TFrameData{1, 0x1F})), "01 8F 02");
    EXPECT_TRUE(StoredCoils.empty());
}

TEST_F(ServerTest, AFailingValueHandlerIsAbsorbedAsServerFailure)
{
    ServeEverything();
    Server.OnSetHoldingRegisterValue = [this](TModbusServer*, uint16_t Addr, uint16_t Value) {
        if (Addr == 12)
            throw std::runtime_error("storage full");
        Stored[Addr] = Value;
    };
    // Registers 10 and 11 are stored before the handler throws at 12. The reply is code 04, server
    // failure, and the exception does not leave ProcessTransaction.
    EXPECT_EQ(Answer(WritePdu(16, 10, 5, 10, 0x01)), "01 90 04");
    EXPECT_EQ(Stored, (std::map<uint16_t, uint16_t>{{10, 0x0101}, {11, 0x0101}}));

    Server.OnGetInputRegisterValue = [](TModbusServer*, uint16_t, uint16_t&) { throw std::runtime_error("no"); };
    EXPECT_EQ(Answer(Pdu(4, 0, 2)), "01 84 04");
    // Both failures are reported through OnCommandHandlerException with exception value 4 and code
    // 4.
    EXPECT_EQ(Exceptions, (std::vector<std::string>{"16:4:4", "4:4:4"}));
}

TEST_F(ServerTest, PermissionAndAcceptanceErrorsPassOnAndEndTheActiveTransaction)
{
    ServeEverything();
    // Unlike a value handler, a throwing permission or acceptance handler is passed out of
    // ProcessTransaction.
    Server.OnCanReadHoldingRegister = [](TModbusServer*, uint16_t, bool&) { throw std::runtime_error("denied"); };
    EXPECT_THROW(Answer(Pdu(3, 0, 1)), std::runtime_error);
    Server.OnAcceptCommand = [](TModbusServer*, uint8_t, bool&) { throw std::runtime_error("no"); };
    EXPECT_THROW(Answer(Pdu(6, 0, 1)), std::runtime_error);
    // After those throws no transaction is active any more, so processing ends the transaction
    // even when it is left by an exception.
    EXPECT_EQ(RaisedText([&] { Server.EmitExceptionReply(seServerBusy); }), "There is no active transaction");
}

TEST_F(ServerTest, AHandlerMayAnswerWithAnExceptionOfItsOwn)
{
    ServeEverything();
    Server.OnGetHoldingRegisterValue = [this](TModbusServer* Sender, uint16_t, uint16_t& Value) {
        EXPECT_EQ(Sender, &Server);
        // The handler's own exception reply takes the place of the value it sets afterwards: 83 06
        // comes back instead of the register.
        Sender->EmitExceptionReply(seServerBusy);
        Value = 0x1234;
    };
    EXPECT_EQ(Answer(Pdu(3, 0, 1)), "01 83 06");
    Server.OnSetCoilValue = [](TModbusServer* Sender, uint16_t, bool) { Sender->EmitExceptionReply(seAcknowledge); };
    EXPECT_EQ(Answer(Pdu(5, 0, 0xFF00)), "01 85 05");
}

TEST_F(ServerTest, BroadcastsAreCarriedOutButWritesAreNeverAnswered)
{
    ServeEverything();
    // Address 0 is a broadcast: the write is carried out and nothing is answered.
    EXPECT_EQ(Answer(Pdu(6, 10, 0x4321), 0), "");
    EXPECT_EQ(Stored[10], 0x4321);
    // 0x1234 is no valid coil value, and 200 registers exceed the limit of 123, but a broadcast
    // refusal produces no reply. Exceptions stays empty, so such refusals and failures are not
    // reported either.
    EXPECT_EQ(Answer(Pdu(5, 0, 0x1234), 0), "");                // refused: still nothing
    EXPECT_EQ(Answer(WritePdu(16, 0, 200, 0), 0), "");          // refused: still nothing
    Server.OnSetHoldingRegisterValue = [](TModbusServer*, uint16_t, uint16_t) { throw std::runtime_error("x"); };
    EXPECT_EQ(Answer(Pdu(6, 11, 1), 0), "");
    EXPECT_TRUE(Exceptions.empty());

    // A broadcast read is answered in the buffer (the line sends nothing),
    // and its malformed requests are refused there as well.
    EXPECT_EQ(Answer(Pdu(3, 10, 1), 0), "01 03 02 10 0A");
    // A count of 0 is refused with 03 in the buffer, even for a broadcast.
    EXPECT_EQ(Answer(Pdu(3, 10, 0), 0), "01 83 03");
}

TEST_F(ServerTest, ProcessingNeedsAnActiveConnection)
{
    TModbusTransaction transaction(static_cast<uint32_t>(Connection.MaxFrameSize()));
    // A closed connection and no connection at all give the same error.
    Connection.Close();
    EXPECT_EQ(RaisedText([&] { Server.ProcessTransaction(transaction); }), "There is no active connection");
    Server.SetConnection(nullptr);
    EXPECT_EQ(RaisedText([&] { Server.ProcessTransaction(transaction); }), "There is no active connection");
    // Outside ProcessTransaction no transaction is active, so the check raises.
    EXPECT_EQ(RaisedText([&] { Server.CheckActiveTransaction(); }), "There is no active transaction");
}

TEST(ServerSettings, AddressStaysWithin1And247)
{
    TModbusServer server;
    // The default address is 1. 0 and 248 raise the range error and leave the address unchanged,
    // while 247 is accepted.
    EXPECT_EQ(server.Address(), 1);
    EXPECT_EQ(RaisedText([&] { server.SetAddress(0); }), "Value must be between 1 and 247");
    EXPECT_EQ(RaisedText([&] { server.SetAddress(248); }), "Value must be between 1 and 247");
    EXPECT_EQ(server.Address(), 1);
    server.SetAddress(247);
    EXPECT_EQ(server.Address(), 247);
}

TEST(ServerSettings, RegistrationFollowsTheConnectionAndTheServersLife)
{
    auto connection = std::make_unique<TModbusConnection>();
    TModbusConnection other;
    auto server = std::make_unique<TModbusServer>();
    // SetConnection registers the server with that connection. Moving the server unregisters it
    // from the first connection, and destroying the server unregisters it from the one it has.
    server->SetConnection(connection.get());
    ASSERT_EQ(connection->ServerCount(), 1);
    server->SetConnection(&other);
    EXPECT_EQ(connection->ServerCount(), 0);
    EXPECT_EQ(other.ServerCount(), 1);
    server.reset();
    EXPECT_EQ(other.ServerCount(), 0);

    TModbusServer survivor;
    survivor.SetConnection(connection.get());
    // Destroying the connection clears the server's link, so Connection() returns nullptr
    // afterwards.
    connection.reset();
    EXPECT_EQ(survivor.Connection(), nullptr);
}

}  // namespace
}  // namespace rezidiz::test
