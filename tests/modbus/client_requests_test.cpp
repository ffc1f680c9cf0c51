// Requests of the client and the connection's broadcast writes: argument
// checks with their exact messages, and the frames that go on the line.

#include "modbus/client_fixture.h"
#include "modbus/raised.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace rezidiz {
namespace {

using test::Hex;
using test::RaisedText;
using test::TClientLine;
using namespace std::chrono_literals;

const std::string Accepted = "(nothing raised)";

// Adds Count records with file IDs 0 to Count - 1, each starting at register 0 with RegCount
// registers, and returns the same list it was given.
TModbusFileRecordList& Records(TModbusFileRecordList& List, int Count, int RegCount)
{
    for (int i = 0; i < Count; ++i)
        List.Add(static_cast<uint16_t>(i), 0, RegCount);
    return List;
}

// Each request below would also fail its own argument check, such as zero registers, no coils, an
// empty file list or 253 bytes of custom data. Getting the connection message instead shows that
// the connection is checked first.
TEST(ClientRequests, NeedAnActiveConnectionBeforeAnyArgumentCheck)
{
    // A request without a connection, and one on a closed connection, both
    // with an argument that would fail its own check.
    TModbusClient alone;
    EXPECT_EQ(RaisedText([&] { alone.ReadHoldingRegisters(0, 0); }), "There is no active connection");

    TModbusConnection closed;
    TModbusClient client;
    // A default-constructed connection is set but not active, so it fails the same check as having
    // no connection at all.
    client.SetConnection(&closed);
    TModbusFileRecordList empty;
    const std::vector<std::function<void()>> requests = {
        [&] { client.ReadHoldingRegisters(0, 0); },
        [&] { client.WriteMultipleCoils(0, {}); },
        [&] { client.ReadFileRecord(empty); },
        [&] { client.InitCustomTransaction(1, TFrameData(253), false); },
        [&] { client.ReportServerID(); },
    };
    for (const auto& request : requests)
        EXPECT_EQ(RaisedText(request), "There is no active connection");
    // The connection's own broadcast write has its own check and message, separate from the
    // client's.
    EXPECT_EQ(RaisedText([&] { closed.WriteMultipleRegisters(0, {}, nullptr); }),
              "Connection MUST be active for the requested action to be performed");
    // CheckDisconnected is the one call here that expects an inactive connection, so it raises
    // nothing.
    EXPECT_EQ(RaisedText([&] { client.CheckDisconnected(); }), Accepted);
}

// Destroying a connection must detach every client bound to it. Afterwards the client reports a
// null connection and refuses requests with the usual message instead of reaching the freed
// connection.
TEST(ClientRequests, DestroyingTheConnectionLeavesTheClientWithout)
{
    TModbusClient client;
    {
        TModbusConnection connection;
        client.SetConnection(&connection);
        // SetConnection registers the client with the connection, which gives the connection the
        // count it needs to detach the client on destruction.
        EXPECT_EQ(connection.ClientCount(), 1);
    }
    EXPECT_EQ(client.Connection(), nullptr);
    EXPECT_EQ(RaisedText([&] { client.ReadCoils(0, 1); }), "There is no active connection");
}

// One argument check: a label for SCOPED_TRACE, a request made through either the client or the
// connection, and the text it must raise, or Accepted.
struct TArgumentCase {
    const char* Name;
    std::function<void(TModbusClient&, TModbusConnection&)> Request;
    std::string Message;
};

// Every case sits on one side of a limit, and each limit has a case just inside it and one just
// outside. The register limits are 125 to read, 123 to write, and 125 read plus 121 write
// combined; the coil limits are 2008 to read and 1976 to write. Accepted requests really go out on
// the line.
TEST(ClientRequests, ArgumentChecksAtTheirLimits)
{
    TClientLine line;
    line.Connection.SetReceiveTimeout(1);
    TModbusFileRecordList none, max35, too36, wideRead, maxWrite, tooWideWrite;
    // A list of 35 records with no registers is the largest accepted count, and 36 is refused.
    Records(max35, 35, 0);
    Records(too36, 36, 0);
    Records(wideRead, 1, 125);     // 2 + 2 * 125 + 2 = 254 bytes of reply
    Records(maxWrite, 1, 122);     // 2 + 7 + 2 * 122 = 253 bytes of request
    Records(tooWideWrite, 2, 58);  // 2 + 2 * (7 + 116) = 248: fits
    tooWideWrite.Add(9, 0, 1);     // + 9 = 257: does not

    const TRegValues regs123(123), regs124(124), regs121(121), regs122(122);
    const TBitValues bits1976(1976), bits1977(1977);
    const std::string regCount125 = "Register count must be between 1 and 125";
    const std::string bitCount2008 = "Discrete i/o count must be between 1 and 2008";
    const std::string fileList = "File record list is empty or invalid";
    using C = TModbusClient;
    using N = TModbusConnection;
    // Start-index checks take the first register plus the count. For example, 65535 with count 1
    // ends on the last address and passes, while 65535 with count 2 runs one past it.
    const std::vector<TArgumentCase> cases = {
        {"read 125 registers", [](C& c, N&) { c.ReadHoldingRegisters(0, 125); }, Accepted},
        {"read 0 registers", [](C& c, N&) { c.ReadHoldingRegisters(0, 0); }, regCount125},
        {"read 126 registers", [](C& c, N&) { c.ReadInputRegisters(0, 126); }, regCount125},
        {"read the last register", [](C& c, N&) { c.ReadInputRegisters(65535, 1); }, Accepted},
        {"read past the last register", [](C& c, N&) { c.ReadHoldingRegisters(65535, 2); },
         "Starting register index is invalid (65535)"},
        {"count is checked before range", [](C& c, N&) { c.ReadHoldingRegisters(65535, 126); }, regCount125},
        {"write 123 registers", [&](C& c, N&) { c.WriteMultipleRegisters(0, regs123); }, Accepted},
        {"write 124 registers", [&](C& c, N&) { c.WriteMultipleRegisters(0, regs124); },
         "Register count must be between 1 and 123"},
        {"write no registers", [](C& c, N&) { c.WriteMultipleRegisters(0, {}); },
         "Register count must be between 1 and 123"},
        {"write past the last register", [](C& c, N&) { c.WriteMultipleRegisters(65535, {1, 2}); },
         "Starting register index is invalid (65535)"},
        {"read/write 121 registers", [&](C& c, N&) { c.ReadWriteMultipleRegisters(0, 125, 0, regs121); }, Accepted},
        {"read/write 126 to read", [&](C& c, N&) { c.ReadWriteMultipleRegisters(0, 126, 0, regs122); }, regCount125},
        {"read/write past the end to read", [&](C& c, N&) { c.ReadWriteMultipleRegisters(65500, 100, 0, regs122); },
         "Starting register index is invalid (65500)"},
        {"read/write 122 to write", [&](C& c, N&) { c.ReadWriteMultipleRegisters(0, 1, 0, regs122); },
         "Register count must be between 1 and 121"},
        {"read/write past the end to write", [](C& c, N&) { c.ReadWriteMultipleRegisters(0, 1, 65535, {1, 2}); },
         "Starting register index is invalid (65535)"},
        {"read 2008 coils", [](C& c, N&) { c.ReadCoils(0, 2008); }, Accepted},
        {"read 2009 coils", [](C& c, N&) { c.ReadCoils(0, 2009); }, bitCount2008},
        {"read no inputs", [](C& c, N&) { c.ReadDiscreteInputs(0, 0); }, bitCount2008},
        {"read past the last coil", [](C& c, N&) { c.ReadCoils(65535, 2); },
         "Starting discrete i/o index is invalid (65535)"},
        {"write 1976 coils", [&](C& c, N&) { c.WriteMultipleCoils(0, bits1976); }, Accepted},
        {"write 1977 coils", [&](C& c, N&) { c.WriteMultipleCoils(0, bits1977); },
         "Discrete i/o count must be between 1 and 1976"},
        {"write past the last coil", [](C& c, N&) { c.WriteMultipleCoils(65535, {true, true}); },
         "Starting discrete i/o index is invalid (65535)"},
        {"read an empty file-record list", [&](C& c, N&) { c.ReadFileRecord(none); }, fileList},
        {"read 35 file records", [&](C& c, N&) { c.ReadFileRecord(max35); }, Accepted},
        {"read 36 file records", [&](C& c, N&) { c.ReadFileRecord(too36); }, fileList},
        {"read a record whose reply would not fit", [&](C& c, N&) { c.ReadFileRecord(wideRead); }, fileList},
        {"write an empty file-record list", [&](C& c, N&) { c.WriteFileRecord(none); }, fileList},
        {"write 253 bytes of file records", [&](C& c, N&) { c.WriteFileRecord(maxWrite); }, Accepted},
        {"write 257 bytes of file records", [&](C& c, N&) { c.WriteFileRecord(tooWideWrite); }, fileList},
        {"custom with 252 bytes", [](C& c, N&) { c.InitCustomTransaction(0x41, TFrameData(252), false); }, Accepted},
        {"custom with 253 bytes", [](C& c, N&) { c.InitCustomTransaction(0x41, TFrameData(253), false); },
         "Invalid request data size (253)"},
        {"custom without data", [](C& c, N&) { c.InitCustomTransaction(0x41, {}, true); }, Accepted},
        {"diagnostics outside the table", [](C& c, N&) { c.Diagnostics(static_cast<TDiagnosticAction>(15)); },
         "Internal error"},
        {"broadcast 1976 coils", [&](C&, N& n) { n.WriteMultipleCoils(0, bits1976, nullptr); }, Accepted},
        {"broadcast 1977 coils", [&](C&, N& n) { n.WriteMultipleCoils(0, bits1977, nullptr); },
         "Discrete i/o count must be between 1 and 1976"},
        {"broadcast past the last coil", [](C&, N& n) { n.WriteMultipleCoils(65535, {true, true}, nullptr); },
         "Starting discrete i/o index is invalid (65535)"},
        {"broadcast 124 registers", [&](C&, N& n) { n.WriteMultipleRegisters(0, regs124, nullptr); },
         "Register count must be between 1 and 123"},
        {"broadcast past the last register", [](C&, N& n) { n.WriteMultipleRegisters(65535, {1, 2}, nullptr); },
         "Starting register index is invalid (65535)"},
    };
    // An ID is drawn only by a request that is accepted.
    uint32_t nextID = 0;
    // GetNextUniqueID itself draws an ID, so the expected counter moves once per case for that
    // call and once more for each accepted request. For example, case one is accepted and takes ID
    // 0, and the check then reads 1. Case two is refused, so its check reads 2.
    for (const TArgumentCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(RaisedText([&] { c.Request(line.Client, line.Connection); }), c.Message);
        if (c.Message == Accepted)
            ++nextID;
        line.ReadUntilSilent(0ms);  // keep the line's buffer from filling up
        EXPECT_EQ(line.Connection.GetNextUniqueID(), nextID);
        ++nextID;
    }
}

// The request is built from the list without changing it. After a write and a read, the one record
// still holds its file, start, count and both values.
TEST(ClientRequests, TheCallersFileRecordListIsOnlyRead)
{
    TClientLine line;
    TModbusFileRecordList list;
    list.Add(4, 1, TRegValues{0x0102, 0x0304});
    line.Client.WriteFileRecord(list);
    line.Client.ReadFileRecord(list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->FileID(), 4);
    EXPECT_EQ(list.Items(0)->StartReg(), 1);
    EXPECT_EQ(list.Items(0)->RegCount(), 2);
    EXPECT_EQ(list.Items(0)->RegValues(0), 0x0102);
    EXPECT_EQ(list.Items(0)->RegValues(1), 0x0304);
}

// One frame case: the request returns the ID it drew, and Frame is the expected binary form as
// hexadecimal bytes.
struct TFrameCase {
    const char* Name;
    std::function<uint32_t(TModbusClient&, TModbusConnection&)> Request;
    std::string Frame;  // binary, without the error check
};

// Fills the two caller-owned lists and returns cases that capture them by reference. The lists
// must therefore outlive the returned cases, which is why CheckFrames declares them before the
// loop.
std::vector<TFrameCase> FrameCases(TModbusFileRecordList& ReadList, TModbusFileRecordList& WriteList)
{
    using C = TModbusClient;
    using N = TModbusConnection;
    ReadList.Add(4, 1, 2);
    ReadList.Add(3, 9, 1);
    WriteList.Add(4, 7, TRegValues{0x06AF, 0x04BE, 0x100D});
    // Fields are big-endian. For example, ReadCoils(100, 10) gives start 00 64 and count 00 0A,
    // and a null server in the connection's writes puts broadcast address 00 in front.
    return {
        {"read coils", [](C& c, N&) { return c.ReadCoils(100, 10); }, "01 01 00 64 00 0A"},
        {"read discrete inputs", [](C& c, N&) { return c.ReadDiscreteInputs(0, 2008); }, "01 02 00 00 07 D8"},
        {"read holding registers", [](C& c, N&) { return c.ReadHoldingRegisters(0, 100); }, "01 03 00 00 00 64"},
        {"read input registers", [](C& c, N&) { return c.ReadInputRegisters(65535, 1); }, "01 04 FF FF 00 01"},
        {"write single coil on", [](C& c, N&) { return c.WriteSingleCoil(7, true); }, "01 05 00 07 FF 00"},
        {"write single coil off", [](C& c, N&) { return c.WriteSingleCoil(7, false); }, "01 05 00 07 00 00"},
        {"write single register", [](C& c, N&) { return c.WriteSingleRegister(1, 0x0203); }, "01 06 00 01 02 03"},
        {"read exception status", [](C& c, N&) { return c.ReadExceptionStatus(); }, "01 07"},
        {"return query data", [](C& c, N&) { return c.Diagnostics(daReturnQueryData); }, "01 08 00 00 A5 5A"},
        {"restart and clear log", [](C& c, N&) { return c.Diagnostics(daRestartCommsOptionAndClearEventLog); },
         "01 08 00 01 FF 00"},
        {"bus message count", [](C& c, N&) { return c.Diagnostics(daReturnBusMessageCount); }, "01 08 00 0B 00 00"},
        {"clear overrun", [](C& c, N&) { return c.Diagnostics(daClearOverrunCounterAndFlag); }, "01 08 00 14 00 00"},
        {"write multiple coils",
         [](C& c, N&) {
             // Coils are packed lowest bit first. The first eight (1,0,1,1,0,0,0,0) give 0x0D, and
             // the last two give 0x03, for a byte count of 02.
             return c.WriteMultipleCoils(100, {true, false, true, true, false, false, false, false, true, true});
         },
         "01 0F 00 64 00 0A 02 0D 03"},
        {"write multiple registers", [](C& c, N&) { return c.WriteMultipleRegisters(1, {0x000A, 0x0102}); },
         "01 10 00 01 00 02 04 00 0A 01 02"},
        {"report server ID", [](C& c, N&) { return c.ReportServerID(); }, "01 11"},
        {"read file record", [&](C& c, N&) { return c.ReadFileRecord(ReadList); },
         "01 14 0E 06 00 04 00 01 00 02 06 00 03 00 09 00 01"},
        {"write file record", [&](C& c, N&) { return c.WriteFileRecord(WriteList); },
         "01 15 0D 06 00 04 00 07 00 03 06 AF 04 BE 10 0D"},
        {"mask write register", [](C& c, N&) { return c.MaskWriteSingleRegister(4, 0x00F2, 0x0025); },
         "01 16 00 04 00 F2 00 25"},
        {"read/write registers", [](C& c, N&) { return c.ReadWriteMultipleRegisters(3, 6, 14, {0xFF, 0xFF, 0xFF}); },
         "01 17 00 03 00 06 00 0E 00 03 06 00 FF 00 FF 00 FF"},
        {"custom without data", [](C& c, N&) { return c.InitCustomTransaction(0x41, {}, false); }, "01 41"},
        {"custom with data", [](C& c, N&) { return c.InitCustomTransaction(0x03, Hex("00 01 00 02"), true); },
         "01 03 00 01 00 02"},
        {"broadcast single coil", [](C&, N& n) { return n.WriteSingleCoil(7, true, nullptr); }, "00 05 00 07 FF 00"},
        {"broadcast single register", [](C&, N& n) { return n.WriteSingleRegister(2, 0xBEEF, nullptr); },
         "00 06 00 02 BE EF"},
        {"broadcast coils", [](C&, N& n) { return n.WriteMultipleCoils(8, {false, true, true}, nullptr); },
         "00 0F 00 08 00 03 01 06"},
        {"broadcast registers", [](C&, N& n) { return n.WriteMultipleRegisters(9, {1, 2, 3}, nullptr); },
         "00 10 00 09 00 03 06 00 01 00 02 00 03"},
    };
}

// Runs every frame case in order on one line. IDs come from the connection's single counter, so
// client requests and the connection's broadcast writes alike must return 0, 1, 2 and so on, with
// no other draw in between.
void CheckFrames(TTransmissionMode Mode)
{
    TClientLine line(Mode);
    line.Connection.SetReceiveTimeout(20);
    TModbusFileRecordList readList, writeList;
    uint32_t expectedID = 0;
    for (const TFrameCase& c : FrameCases(readList, writeList)) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Request(line.Client, line.Connection), expectedID++);
        // NextRequest yields the binary frame without its error check in both RTU and ASCII, so
        // the same expected text serves both modes.
        EXPECT_EQ(line.NextRequest(), c.Frame);
    }
}

TEST(ClientRequests, FramesOnTheLineInRTU) { CheckFrames(tmRTU); }

TEST(ClientRequests, FramesOnTheLineInASCII) { CheckFrames(tmASCII); }

// The ID counter belongs to the connection, not the client. Requests from two clients on one
// connection interleave as 0, 1, 2, and each frame carries its own client's server address.
TEST(ClientRequests, IDsCountAcrossTheClientsOfAConnection)
{
    TClientLine line;
    line.Connection.SetReceiveTimeout(100);  // keeps the frames apart on the line
    TModbusClient other;
    other.SetServerAddress(2);
    other.SetConnection(&line.Connection);
    EXPECT_EQ(line.Client.ReadHoldingRegisters(0, 1), 0u);
    EXPECT_EQ(other.ReadHoldingRegisters(0, 1), 1u);
    EXPECT_EQ(line.Client.ReadCoils(0, 1), 2u);
    EXPECT_EQ(line.NextRequest(), "01 03 00 00 00 01");
    EXPECT_EQ(line.NextRequest(), "02 03 00 00 00 01");
    EXPECT_EQ(line.NextRequest(), "01 01 00 00 00 01");
}

// The pointer passed with a request comes back unchanged in the processed reply's log entry, and
// the value it points to is not written.
TEST(ClientRequests, UserDataTravelsUntouched)
{
    TClientLine line;
    int marker = 42;
    line.Client.ReadHoldingRegisters(0, 1, &marker);
    ASSERT_EQ(line.NextRequest(), "01 03 00 00 00 01");
    // Reply to the one-register read: byte count 02 and the value 0x1234.
    line.Reply(Hex("01 03 02 12 34"));
    ASSERT_TRUE(line.AwaitProcessed(1));
    EXPECT_EQ(line.Log.Infos.at(0).UserData, &marker);
    EXPECT_EQ(marker, 42);
}

}  // namespace
}  // namespace rezidiz
