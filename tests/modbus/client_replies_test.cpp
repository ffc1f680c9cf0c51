// The client's handling of finished transactions: the reply check of every
// function code, the events and their values, custom completion, the
// consecutive-timeout count and exception texts. Transactions are prepared by
// hand and handed to DoneTransaction, as the connection does on delivery.

#include "modbus/client_fixture.h"
#include "modbus/raised.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace rezidiz {
namespace {

using test::Fill;
using test::Hex;
using test::RaisedText;
using test::TClientLine;

// One hand-made exchange for CheckCases: a request, the reply to hand back for it, and the only
// line the event log may gain.
struct TReplyCase {
    const char* Name;
    // Space-separated hex bytes are turned into bytes by Hex before Framed adds the check for the
    // current mode, so no CRC or LRC appears in a case.
    const char* Request;  // binary frames without their error check
    const char* Reply;
    std::string Event;    // the one event line expected
};

// Wraps a TClientLine so the same reply-feeding helpers serve both the RTU fixture, through
// inheritance, and the tests that build one per framing.
struct TPreparedReplies {
    explicit TPreparedReplies(TTransmissionMode Mode) : Line(Mode) {}

    // Hands DoneTransaction a finished transaction: Request answered by Reply
    // with the given outcome. Behind the reply the buffer holds stale bytes, as
    // after an earlier, longer frame.
    void Done(const char* Request, const char* Reply, TServerReply Outcome = srNormalReply, uint32_t Retries = 1,
              bool Custom = false, bool Promiscuous = false)
    {
        // Both buffers are sized to the connection's largest frame, so either can hold any framed
        // request or reply of this mode.
        TModbusTransaction transaction(static_cast<uint32_t>(Line.Connection.MaxFrameSize()));
        Fill(transaction.QueryBuffer(), Line.Framed(Hex(Request)));
        // The reply buffer is first filled to capacity with 0xEE and then overwritten by the
        // framed reply. A check that reads past the reply's length therefore finds nonzero bytes
        // instead of zeros that might happen to match an expected value.
        Fill(transaction.ReplyBuffer(), TFrameData(size_t(transaction.ReplyBuffer().Capacity()), 0xEE));
        Fill(transaction.ReplyBuffer(), Line.Framed(Hex(Reply)));
        // The unit address is the request's first byte, which is 0 for the "00 41" promiscuous
        // requests. CustomCompletion expects the replying unit to be reported instead when such a
        // request gets a normal, exception or unmatched reply, and 0 to remain when it is silent
        // or damaged.
        transaction.Info.Address = transaction.QueryBuffer().StartPtr()[0];
        transaction.Info.Reply = Outcome;
        transaction.Info.Retries = Retries;
        // Only an exception outcome has its exception fields decoded from the reply, using the
        // connection's own routine. For example, "01 83 02" yields seIllegalDataAddress with code
        // 2.
        if (Outcome == srExceptionReply)
            Line.Connection.GetException(transaction.ReplyBuffer(), transaction.Info.Exception,
                                         transaction.Info.ExceptionCode);
        transaction.Custom = Custom;
        transaction.Promiscuous = Promiscuous;
        // The transaction goes straight to the client and nothing crosses the pty. Events
        // therefore fire within this call, and anything a handler or a check raises escapes from
        // Done.
        Line.Client.DoneTransaction(transaction);
    }

    // All cases run on the same client and log, so Lines keeps growing and the count before each
    // case is taken afresh. ASSERT_EQ returns from CheckCases itself, so a case that adds no line,
    // or several, ends the rest of the list.
    void CheckCases(const std::vector<TReplyCase>& Cases)
    {
        for (const TReplyCase& c : Cases) {
            SCOPED_TRACE(c.Name);
            const size_t before = Line.Log.Lines.size();
            Done(c.Request, c.Reply);
            ASSERT_EQ(Line.Log.Lines.size(), before + 1);
            EXPECT_EQ(Line.Log.Last(), c.Event);
        }
    }

    TClientLine Line;
};

struct ClientReplies : ::testing::Test, TPreparedReplies {
    // Each test of this fixture gets a fresh RTU line before its body runs, and the body reaches
    // Line and Done directly.
    ClientReplies() : TPreparedReplies(tmRTU) {}
};

// A register read passes only if the byte count is exactly twice the requested count and is
// followed by exactly that many bytes. A write passes only on an exact echo of the request's
// address and value or count. An unmatched read reports the request's start and count with zero
// words, while an unmatched write still shows the values taken from the request. For example, "01
// 03 05 00 01 00 02 FF" announces 5 bytes where 2 × 2 = 4 are due, so the words come out as "0000
// 0000".
TEST_F(ClientReplies, RegisterFunctions)
{
    CheckCases({
        {"holding registers", "01 03 00 0A 00 02", "01 03 04 00 01 00 02",
         "Normal HoldingRegistersRead 10 2 0001 0002"},
        {"byte count 2N+1", "01 03 00 0A 00 02", "01 03 05 00 01 00 02 FF",
         "Unmatched HoldingRegistersRead 10 2 0000 0000"},
        {"odd byte count for one register", "03 03 00 00 00 01", "03 03 03 00 60 99",
         "Unmatched HoldingRegistersRead 0 1 0000"},
        {"bytes beyond the announced data", "03 03 00 00 00 01", "03 03 02 00 60 AB AB",
         "Unmatched HoldingRegistersRead 0 1 0000"},
        {"write-registers request echoed whole", "03 10 00 05 00 03 06 00 01 00 02 00 03",
         "03 10 00 05 00 03 06 00 01 00 02 00 03", "Unmatched MultipleRegistersWrite 5 3 0001 0002 0003"},
        {"byte count 2N-2", "01 03 00 0A 00 02", "01 03 02 00 01", "Unmatched HoldingRegistersRead 10 2 0000 0000"},
        {"data shorter than its byte count", "01 03 00 0A 00 02", "01 03 04 00 01",
         "Unmatched HoldingRegistersRead 10 2 0000 0000"},
        {"byte count 2N+1 with only 2N bytes", "01 03 00 0A 00 02", "01 03 05 00 01 00 02",
         "Unmatched HoldingRegistersRead 10 2 0000 0000"},
        {"no byte count", "01 03 00 0A 00 02", "01 03", "Unmatched HoldingRegistersRead 10 2 0000 0000"},
        {"long frame with the exception bit", "01 03 00 0A 00 02", "01 83 04 00 01 00 02",
         "Unmatched HoldingRegistersRead 10 2 0000 0000"},
        {"input registers", "01 04 00 00 00 01", "01 04 02 AB CD", "Normal InputRegistersRead 0 1 ABCD"},
        {"single register echoed", "01 06 00 01 02 03", "01 06 00 01 02 03", "Normal SingleRegisterWrite 1 0203"},
        {"single register, other value", "01 06 00 01 02 03", "01 06 00 01 02 04",
         "Unmatched SingleRegisterWrite 1 0203"},
        {"single register, other address", "01 06 00 01 02 03", "01 06 00 02 02 03",
         "Unmatched SingleRegisterWrite 1 0203"},
        {"single register, echo cut short", "01 06 00 01 02 03", "01 06 00 01",
         "Unmatched SingleRegisterWrite 1 0203"},
        {"multiple registers", "01 10 00 01 00 02 04 00 0A 01 02", "01 10 00 01 00 02",
         "Normal MultipleRegistersWrite 1 2 000A 0102"},
        {"multiple registers, other count", "01 10 00 01 00 02 04 00 0A 01 02", "01 10 00 01 00 03",
         "Unmatched MultipleRegistersWrite 1 2 000A 0102"},
        {"multiple registers, other start", "01 10 00 01 00 02 04 00 0A 01 02", "01 10 00 00 00 02",
         "Unmatched MultipleRegistersWrite 1 2 000A 0102"},
        {"multiple registers, cut short", "01 10 00 01 00 02 04 00 0A 01 02", "01 10 00 01",
         "Unmatched MultipleRegistersWrite 1 2 000A 0102"},
        {"mask write echoed", "01 16 00 04 00 F2 00 25", "01 16 00 04 00 F2 00 25",
         "Normal SingleRegisterMaskWrite 4 00F2 0025"},
        {"mask write, other OR mask", "01 16 00 04 00 F2 00 25", "01 16 00 04 00 F2 00 26",
         "Unmatched SingleRegisterMaskWrite 4 00F2 0025"},
        {"mask write, cut short", "01 16 00 04 00 F2 00 25", "01 16 00 04 00 F2",
         "Unmatched SingleRegisterMaskWrite 4 00F2 0025"},
        {"read/write", "01 17 00 03 00 02 00 0E 00 01 02 00 FF", "01 17 04 12 34 56 78",
         "Normal MultipleRegistersReadWrite 3 2 1234 5678 / 14 1 00FF"},
        {"read/write, byte count short", "01 17 00 03 00 02 00 0E 00 01 02 00 FF", "01 17 02 12 34",
         "Unmatched MultipleRegistersReadWrite 3 2 0000 0000 / 14 1 00FF"},
        {"read/write, data cut short", "01 17 00 03 00 02 00 0E 00 01 02 00 FF", "01 17 04 12 34 56",
         "Unmatched MultipleRegistersReadWrite 3 2 0000 0000 / 14 1 00FF"},
    });
}

// Bit replies pack bits LSB first, with a byte count of ceil(N / 8), so ten coils need 2 bytes.
// Byte 0x0D gives 1,0,1,1,0,0,0,0 and byte 0x03 supplies 1,1 for the last two bits, hence
// 1011000011. A single coil's FF 00 is reported as 1 and 00 00 as 0.
TEST_F(ClientReplies, BitFunctions)
{
    CheckCases({
        {"coils", "01 01 00 64 00 0A", "01 01 02 0D 03", "Normal CoilsRead 100 10 1011000011"},
        {"coils, byte count 1", "01 01 00 64 00 0A", "01 01 01 0D", "Unmatched CoilsRead 100 10 0000000000"},
        {"coils, byte count 3", "01 01 00 64 00 0A", "01 01 03 0D 03 00", "Unmatched CoilsRead 100 10 0000000000"},
        {"coils, data cut short", "01 01 00 64 00 0A", "01 01 02 0D", "Unmatched CoilsRead 100 10 0000000000"},
        {"discrete inputs", "01 02 00 00 00 03", "01 02 01 05", "Normal DiscreteInputsRead 0 3 101"},
        {"single coil echoed", "01 05 00 07 FF 00", "01 05 00 07 FF 00", "Normal SingleCoilWrite 7 1"},
        {"single coil, value off in echo", "01 05 00 07 FF 00", "01 05 00 07 00 00", "Unmatched SingleCoilWrite 7 1"},
        {"single coil off echoed", "01 05 00 08 00 00", "01 05 00 08 00 00", "Normal SingleCoilWrite 8 0"},
        {"multiple coils", "01 0F 00 64 00 0A 02 0D 03", "01 0F 00 64 00 0A",
         "Normal MultipleCoilsWrite 100 10 1011000011"},
        {"multiple coils, other count", "01 0F 00 64 00 0A 02 0D 03", "01 0F 00 64 00 0B",
         "Unmatched MultipleCoilsWrite 100 10 1011000011"},
        {"multiple coils, cut short", "01 0F 00 64 00 0A 02 0D 03", "01 0F 00 64",
         "Unmatched MultipleCoilsWrite 100 10 1011000011"},
    });
}

// Diagnostics events report an action number, not the sub-function. Sub-function 0 gives 0; 1
// gives 1 with data 00 00 and 2 with FF 00; 0A gives 5 and 0B gives 6. The exception status byte
// 0x05 shows as its eight bits LSB first, 10100000. The server ID count is the reply's byte count,
// followed by the data in hex.
TEST_F(ClientReplies, StatusDiagnosticsAndIdentification)
{
    CheckCases({
        {"exception status", "01 07", "01 07 05", "Normal ExceptionStatusRead 10100000"},
        {"exception status without its byte", "01 07", "01 07", "Unmatched ExceptionStatusRead 00000000"},
        {"query data echoed", "01 08 00 00 A5 5A", "01 08 00 00 A5 5A", "Normal Diagnostics 0 0000"},
        {"query data swapped", "01 08 00 00 A5 5A", "01 08 00 00 5A A5", "Unmatched Diagnostics 0 0000"},
        {"restart", "01 08 00 01 00 00", "01 08 00 01 00 00", "Normal Diagnostics 1 0000"},
        {"restart clearing the log", "01 08 00 01 FF 00", "01 08 00 01 FF 00", "Normal Diagnostics 2 0000"},
        {"clear counters, not echoed", "01 08 00 0A 00 00", "01 08 00 0A 00 01", "Unmatched Diagnostics 5 0000"},
        {"bus message count", "01 08 00 0B 00 00", "01 08 00 0B 12 34", "Normal Diagnostics 6 1234"},
        {"count, other sub-function", "01 08 00 0B 00 00", "01 08 00 0C 12 34", "Unmatched Diagnostics 6 0000"},
        {"count cut short", "01 08 00 0B 00 00", "01 08 00 0B 12", "Unmatched Diagnostics 6 0000"},
        {"server ID", "01 11", "01 11 03 41 42 43", "Normal ServerIdentificationReport 3 41 42 43"},
        {"server ID, empty", "01 11", "01 11 00", "Normal ServerIdentificationReport 0"},
        {"server ID cut short", "01 11", "01 11 05 41 42", "Unmatched ServerIdentificationReport 0"},
    });
    // Sub-function 3 is not among the recognised ones, so handing it over raises instead of firing
    // an event.
    EXPECT_EQ(RaisedText([&] { Done("01 08 00 03 00 00", "01 08 00 03 00 00"); }),
              "Diagnostic action was not recognized");
    // After the raising call the processed records and the event lines still have the same length.
    EXPECT_EQ(Line.Log.Processed.size(), Line.Log.Lines.size());
}

TEST_F(ClientReplies, FileRecords)
{
    // Byte count 0E covers two sub-requests of seven bytes. The first is reference type 06, file
    // 0004, record 0001, length 0002; the second is file 0003, record 0009, length 0001.
    const char* read = "01 14 0E 06 00 04 00 01 00 02 06 00 03 00 09 00 01";
    // Byte count 0D covers one sub-request for file 0004, record 0007 and three registers,
    // followed by their six data bytes.
    const char* write = "01 15 0D 06 00 04 00 07 00 03 06 AF 04 BE 10 0D";
    // An unmatched read keeps each record's file, start and count from the request but reports
    // zero words.
    const std::string unread = "Unmatched FileRecordRead 4:1:2 0000 0000 | 3:9:1 0000";
    // In the good read reply, data length 0A covers two sub-responses. Each length byte counts its
    // reference-type byte plus the data: 05 for two registers and 03 for one.
    CheckCases({
        {"read", read, "01 14 0A 05 06 00 0D 00 FE 03 06 00 20", "Normal FileRecordRead 4:1:2 000D 00FE | 3:9:1 0020"},
        {"read, other data length", read, "01 14 0B 05 06 00 0D 00 FE 03 06 00 20 00", unread},
        {"read, other sub-response length", read, "01 14 0A 04 06 00 0D 00 FE 03 06 00 20", unread},
        {"read, other reference type", read, "01 14 0A 05 07 00 0D 00 FE 03 06 00 20", unread},
        {"read, cut short", read, "01 14 0A 05 06 00 0D 00 FE 03 06", unread},
        {"write echoed", write, write, "Normal FileRecordWrite 4:7:3 06AF 04BE 100D"},
        {"write, one byte differs", write, "01 15 0D 06 00 04 00 07 00 03 06 AF 04 BE 10 0E",
         "Unmatched FileRecordWrite 4:7:3 06AF 04BE 100D"},
        {"write, echo cut short", write, "01 15 0D 06 00 04 00 07 00 03 06 AF 04 BE",
         "Unmatched FileRecordWrite 4:7:3 06AF 04BE 100D"},
    });
}

// Every function code, both framings: a reply that would pass, with one byte
// more after its data, answers nothing and hands over no values.
TEST(ClientRepliesAnyFraming, ABytePastTheDataIsUnmatched)
{
    struct Case {
        const char* Request;
        const char* Reply;
        // This is the line expected once a byte has been appended to Reply; Reply itself must pass
        // as Normal.
        std::string Event;  // for the longer reply
    };
    // Each reply passes as given, and appending one byte must turn it into Unmatched. Reads then
    // report zeros, while writes keep the request's values; MultipleCoilsWrite, for example, still
    // shows 1011000011.
    const std::vector<Case> cases = {
        {"01 01 00 64 00 0A", "01 01 02 0D 03", "Unmatched CoilsRead 100 10 0000000000"},
        {"01 02 00 00 00 03", "01 02 01 05", "Unmatched DiscreteInputsRead 0 3 000"},
        {"01 03 00 0A 00 01", "01 03 02 00 01", "Unmatched HoldingRegistersRead 10 1 0000"},
        {"01 04 00 00 00 01", "01 04 02 AB CD", "Unmatched InputRegistersRead 0 1 0000"},
        {"01 05 00 07 FF 00", "01 05 00 07 FF 00", "Unmatched SingleCoilWrite 7 1"},
        {"01 06 00 01 02 03", "01 06 00 01 02 03", "Unmatched SingleRegisterWrite 1 0203"},
        {"01 07", "01 07 05", "Unmatched ExceptionStatusRead 00000000"},
        {"01 08 00 0B 00 00", "01 08 00 0B 12 34", "Unmatched Diagnostics 6 0000"},
        {"01 0F 00 64 00 0A 02 0D 03", "01 0F 00 64 00 0A", "Unmatched MultipleCoilsWrite 100 10 1011000011"},
        {"01 10 00 01 00 01 02 00 0A", "01 10 00 01 00 01", "Unmatched MultipleRegistersWrite 1 1 000A"},
        {"01 11", "01 11 03 41 42 43", "Unmatched ServerIdentificationReport 0"},
        {"01 14 07 06 00 04 00 01 00 01", "01 14 04 03 06 00 0D", "Unmatched FileRecordRead 4:1:1 0000"},
        {"01 15 09 06 00 01 00 02 00 01 12 34", "01 15 09 06 00 01 00 02 00 01 12 34",
         "Unmatched FileRecordWrite 1:2:1 1234"},
        {"01 16 00 04 00 F2 00 25", "01 16 00 04 00 F2 00 25", "Unmatched SingleRegisterMaskWrite 4 00F2 0025"},
        {"01 17 00 03 00 01 00 0E 00 01 02 00 FF", "01 17 02 12 34",
         "Unmatched MultipleRegistersReadWrite 3 1 0000 / 14 1 00FF"},
    };
    // A fresh TPreparedReplies per framing gives each mode its own pty, connection and client. One
    // case list serves both modes because Framed and the error check follow the mode.
    for (const TTransmissionMode mode : {tmRTU, tmASCII}) {
        TPreparedReplies replies(mode);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(mode == tmRTU ? "RTU " : "ASCII ") + c.Request);
            replies.Done(c.Request, c.Reply);
            // Only the seven-character outcome prefix is compared; the values of exact replies are
            // covered by the other tests.
            EXPECT_EQ(replies.Line.Log.Last().substr(0, 7), "Normal ") << "the exact reply passes";
            // The temporary string with " 00" appended lives until the end of this statement, long
            // enough for Done to parse it.
            replies.Done(c.Request, (std::string(c.Reply) + " 00").c_str());
            EXPECT_EQ(replies.Line.Log.Last(), c.Event);
        }
    }
}

TEST_F(ClientReplies, EveryOutcomeFiresTheEventWithValuesOnlyFromANormalReply)
{
    // The reply buffer holds a frame that would pass the check; only a normal
    // outcome may take values from it.
    for (const TServerReply outcome : {srNone, srInvalidFrame, srUnmatchedReply, srExceptionReply}) {
        SCOPED_TRACE(test::ReplyName(outcome));
        // The exception outcome uses "01 83 02", function code 03 with the 0x80 bit set and
        // exception code 2. The other outcomes get a reply that would pass as normal.
        Done("01 03 00 0A 00 02", outcome == srExceptionReply ? "01 83 02" : "01 03 04 00 01 00 02", outcome);
        // Every outcome still fires the read event with the request's start 10 and count 2, but
        // with zero words.
        EXPECT_EQ(Line.Log.Last(), std::string(test::ReplyName(outcome)) + " HoldingRegistersRead 10 2 0000 0000");
        EXPECT_EQ(Line.Log.Processed.back(), std::string(test::ReplyName(outcome)) + " 3 plain");
    }
    // The last Info comes from the srExceptionReply pass, the only outcome for which Done fills
    // the exception fields.
    EXPECT_EQ(Line.Log.Infos.back().Exception, seIllegalDataAddress);
    EXPECT_EQ(Line.Log.Infos.back().ExceptionCode, 2);
}

TEST_F(ClientReplies, AnUnknownFunctionCodeOnlyReportsTheTransaction)
{
    // Function code 2B (43) has no event of its own. No line is logged, but OnTransactionProcessed
    // still reports the transaction as plain.
    Done("01 2B 0E 01 00", "01 2B 0E 01 00");
    EXPECT_TRUE(Line.Log.Lines.empty());
    EXPECT_EQ(Line.Log.Processed, std::vector<std::string>{"Normal 43 plain"});
}

TEST_F(ClientReplies, CustomCompletion)
{
    struct Case {
        const char* Name;
        const char* Request;
        const char* Reply;
        TServerReply Outcome;
        bool Promiscuous;
        std::string Event;
    };
    const std::vector<Case> cases = {
        {"answered", "01 41", "01 41 00", srNormalReply, false, "Normal CustomTransactionComplete 65 from 1"},
        {"standard code, no check", "01 03 00 00 00 01", "01 03", srNormalReply, false,
         "Normal CustomTransactionComplete 3 from 1"},
        {"promiscuous, answered by 7", "00 41", "07 41 00", srNormalReply, true,
         "Normal CustomTransactionComplete 65 from 7"},
        {"promiscuous, exception from 5", "00 41", "05 C1 01", srExceptionReply, true,
         "Exception CustomTransactionComplete 65 from 5"},
        {"promiscuous, unmatched from 9", "00 41", "09 42 00", srUnmatchedReply, true,
         "Unmatched CustomTransactionComplete 65 from 9"},
        {"promiscuous, silent", "00 41", "07 41 00", srNone, true, "None CustomTransactionComplete 65 from 0"},
        {"promiscuous, damaged", "00 41", "07 41 00", srInvalidFrame, true,
         "InvalidFrame CustomTransactionComplete 65 from 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Done(c.Request, c.Reply, c.Outcome, 1, true, c.Promiscuous);
        EXPECT_EQ(Line.Log.Last(), c.Event);
        // The last word of the processed record must be "custom" for every outcome.
        EXPECT_EQ(Line.Log.Processed.back().substr(Line.Log.Processed.back().rfind(' ')), " custom");
    }
}

TEST_F(ClientReplies, AnExceptionFromAHandlerEndsDoneTransaction)
{
    // With limit 0 any lost attempt would fire the limit callback. So the empty Processed list and
    // zero LimitExceeded show that the read event runs first, and that its exception leaves
    // DoneTransaction before the processed report and the timeout count.
    Line.Client.SetMaxConsecutiveTimeouts(0);
    Line.Client.OnHoldingRegistersRead = [](TModbusClient*, const TTransactionInfo&, uint16_t, uint16_t,
                                            const TRegValues&) { throw std::runtime_error("handler failed"); };
    EXPECT_THROW(Done("01 03 00 00 00 01", "01 03 02 00 01", srNone), std::runtime_error);
    EXPECT_TRUE(Line.Log.Processed.empty());
    EXPECT_EQ(Line.Log.LimitExceeded, 0);
}

TEST_F(ClientReplies, DoneTransactionNeedsAnActiveConnection)
{
    // With the connection closed, DoneTransaction raises with this text and reports nothing as
    // processed.
    Line.Connection.Close();
    EXPECT_EQ(RaisedText([&] { Done("01 03 00 00 00 01", "01 03 02 00 01"); }), "There is no active connection");
    EXPECT_TRUE(Line.Log.Processed.empty());
}

TEST(ClientRepliesASCII, ChecksStopAtTheLRC)
{
    // Cases of every kind of check in ASCII, where the error check is one byte.
    TPreparedReplies ascii(tmASCII);
    ascii.CheckCases({
        {"holding registers", "01 03 00 0A 00 02", "01 03 04 00 01 00 02",
         "Normal HoldingRegistersRead 10 2 0001 0002"},
        {"data shorter than its byte count", "01 03 00 0A 00 02", "01 03 04 00 01 00",
         "Unmatched HoldingRegistersRead 10 2 0000 0000"},
        {"exception status", "01 07", "01 07 81", "Normal ExceptionStatusRead 10000001"},
        {"write echoed", "01 15 09 06 00 01 00 02 00 01 12 34", "01 15 09 06 00 01 00 02 00 01 12 34",
         "Normal FileRecordWrite 1:2:1 1234"},
    });
}

// One transaction in a timeout sequence: its outcome, its attempt count, the expected counter
// afterwards, and the expected total of limit callbacks so far in the case.
struct TTimeoutStep {
    TServerReply Reply;
    uint32_t Retries;
    uint32_t CountAfter;
    int FiredAfter;
};

TEST_F(ClientReplies, ConsecutiveTimeoutsCountAttempts)
{
    struct Case {
        const char* Name;
        int32_t Limit;
        std::vector<TTimeoutStep> Steps;
    };
    const std::vector<Case> cases = {
        {"limit 5, three attempts each", 5, {{srNone, 3, 3, 0}, {srNone, 3, 0, 1}, {srNone, 3, 3, 1}}},
        {"limit 0 fires on every lost one", 0, {{srNone, 1, 0, 1}, {srInvalidFrame, 1, 0, 2}}},
        {"an answer clears", 5, {{srNone, 3, 3, 0}, {srNormalReply, 1, 0, 0}, {srInvalidFrame, 2, 2, 0}}},
        {"an exception or a mismatch is an answer", 5,
         {{srNone, 4, 4, 0}, {srExceptionReply, 1, 0, 0}, {srNone, 4, 4, 0}, {srUnmatchedReply, 1, 0, 0}}},
        {"limit exactly reached does not fire", 4, {{srNone, 2, 2, 0}, {srNone, 2, 4, 0}, {srNone, 1, 0, 1}}},
        {"switched off", -1, {{srNone, 100, 0, 0}, {srNone, 100, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The first call sets a different value so that the second call is a change, which clears
        // the counter left by the previous case. For limit 0 that first value must therefore be 1,
        // not 0.
        Line.Client.SetMaxConsecutiveTimeouts(c.Limit == 0 ? 1 : 0);  // a change clears the counter
        Line.Client.SetMaxConsecutiveTimeouts(c.Limit);
        // The log is shared by all cases, so the fire count is reset for each one.
        Line.Log.LimitExceeded = 0;
        for (const TTimeoutStep& step : c.Steps) {
            Done("01 03 00 00 00 01", step.Reply == srExceptionReply ? "01 83 02" : "01 03 02 00 01", step.Reply,
                 step.Retries);
            EXPECT_EQ(Line.Client.ConsecutiveTimeoutCount(), step.CountAfter);
            EXPECT_EQ(Line.Log.LimitExceeded, step.FiredAfter);
        }
    }
}

TEST_F(ClientReplies, MaxConsecutiveTimeoutsSetter)
{
    // The default is -1, and any negative value is stored as -1.
    EXPECT_EQ(Line.Client.MaxConsecutiveTimeouts(), -1);
    Line.Client.SetMaxConsecutiveTimeouts(-5);
    EXPECT_EQ(Line.Client.MaxConsecutiveTimeouts(), -1);

    Line.Client.SetMaxConsecutiveTimeouts(10);
    Done("01 03 00 00 00 01", "01 03 02 00 01", srNone, 2);
    // Setting the same value again keeps the count of 2, while setting a different one, such as
    // 11, clears it, as ClearConsecutiveTimeoutCounter also does.
    Line.Client.SetMaxConsecutiveTimeouts(10);
    EXPECT_EQ(Line.Client.ConsecutiveTimeoutCount(), 2u);
    Line.Client.SetMaxConsecutiveTimeouts(11);
    EXPECT_EQ(Line.Client.ConsecutiveTimeoutCount(), 0u);
    Done("01 03 00 00 00 01", "01 03 02 00 01", srNone, 2);
    Line.Client.ClearConsecutiveTimeoutCounter();
    EXPECT_EQ(Line.Client.ConsecutiveTimeoutCount(), 0u);
}

TEST_F(ClientReplies, ExceptionTexts)
{
    // Codes 1 to 8, 10 and 11 have their own texts; 0, 9 and every code from 12 up share "Unknown
    // exception code".
    const std::vector<std::pair<uint8_t, std::string>> texts = {
        {0, "Unknown exception code"}, {1, "Illegal command"},       {2, "Illegal data address"},
        {3, "Illegal data value"},     {4, "Server failure"},        {5, "Acknowledge"},
        {6, "Server is busy"},         {7, "Negative acknowledge"},  {8, "Memory parity error"},
        {9, "Unknown exception code"}, {10, "Gateway path unavailable"},
        {11, "Gateway target device failed to respond"},           {12, "Unknown exception code"},
        {200, "Unknown exception code"}, {255, "Unknown exception code"},
    };
    for (const auto& [code, text] : texts)
        EXPECT_EQ(Line.Client.ExceptionCodeToStr(code), text) << int(code);

    // The translation callback receives the standard text in Description and may replace it. Codes
    // it leaves alone keep their standard text, as code 2 shows below.
    Line.Client.OnTranslateExceptionCode = [](TModbusClient*, uint8_t Code, std::string& Description) {
        if (Code == 6)
            Description = "Gerät beschäftigt (" + Description + ")";
    };
    EXPECT_EQ(Line.Client.ExceptionCodeToStr(6), "Gerät beschäftigt (Server is busy)");
    EXPECT_EQ(Line.Client.ExceptionCodeToStr(2), "Illegal data address");
}

}  // namespace
}  // namespace rezidiz
