// The traffic ring's bounds and catch-up numbering, the texts and files made
// from records, and the pairing of frames heard on a line.

#include "traffic/traffic_format.h"
#include "traffic/traffic_recorder.h"
#include "traffic/traffic_ring.h"

#include "modbus/frame_hex.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using rezidiz::test::Hex;

// Builds a record that holds only the given bytes and direction, Tx unless stated; every other
// field keeps its default.
TTrafficRecord Frame(const char* HexBytes, TTrafficDirection Direction = tdTx)
{
    TTrafficRecord Record;
    Record.Wire = Hex(HexBytes);
    Record.Direction = Direction;
    return Record;
}

std::vector<uint64_t> Sequences(const TTrafficRing& Ring)
{
    std::vector<uint64_t> Result;
    for (size_t i = 0; i < Ring.Size(); ++i)
        Result.push_back(Ring.At(i).Sequence);
    return Result;
}

TEST(TrafficRing, KeepsTheNewestUpToItsCapacity)
{
    TTrafficRing Ring(3);
    for (int i = 0; i < 5; ++i)
        Ring.Append(Frame("01 03"));
    // Numbers start at 0: five appends to a ring of 3 are numbered 0–4, leaving 2, 3 and 4.
    EXPECT_EQ(Sequences(Ring), (std::vector<uint64_t>{2, 3, 4}));
    EXPECT_EQ(Ring.FirstSequence(), 2u);
    EXPECT_EQ(Ring.Find(1), nullptr);
    ASSERT_NE(Ring.Find(3), nullptr);
    EXPECT_EQ(Ring.Find(3)->Sequence, 3u);
    // Number 5 has not been handed out yet, so nothing is found.
    EXPECT_EQ(Ring.Find(5), nullptr);

    // A smaller cap drops the oldest at once; numbering goes on after a clear.
    Ring.SetCapacity(1);
    EXPECT_EQ(Sequences(Ring), (std::vector<uint64_t>{4}));
    // A capacity of 0 is taken as 1.
    Ring.SetCapacity(0);
    EXPECT_EQ(Ring.Capacity(), 1u);
    Ring.Clear();
    EXPECT_TRUE(Ring.Empty());
    // After Clear the ring is empty, but numbering goes on at 5. FirstSequence now names the
    // number the next record will get.
    EXPECT_EQ(Ring.FirstSequence(), 5u);
    EXPECT_EQ(Ring.Append(Frame("01 03")), 5u);
}

TEST(TrafficRing, LastGivesTheNewestOldestFirst)
{
    TTrafficRing Ring(10);
    for (int i = 0; i < 4; ++i)
        Ring.Append(Frame("01 03"));
    // Last(2) of records 0–3 gives 2 and 3 in ascending order. Asking for more than the ring holds
    // gives all of them, and an empty ring gives nothing.
    const auto Last = Ring.Last(2);
    ASSERT_EQ(Last.size(), 2u);
    EXPECT_EQ(Last[0].Sequence, 2u);
    EXPECT_EQ(Last[1].Sequence, 3u);
    EXPECT_EQ(Ring.Last(200).size(), 4u);
    EXPECT_TRUE(TTrafficRing().Last(5).empty());
}

TEST(TrafficRing, ListenersHearEachRecordAndMayLeaveWhileCalled)
{
    TTrafficRing Ring;
    std::vector<uint64_t> Heard;
    TListenerHandle Handle;
    // Resetting its own handle during the call for record 1 still lets that call finish, and
    // record 2 then reaches no listener.
    Handle = Ring.Appended.Add([&](const TTrafficRecord& Record) {
        Heard.push_back(Record.Sequence);
        if (Record.Sequence == 1)
            Handle.Reset();
    });
    for (int i = 0; i < 3; ++i)
        Ring.Append(Frame("01 03"));
    EXPECT_EQ(Heard, (std::vector<uint64_t>{0, 1}));
}

// Splits one CSV line as a spreadsheet would read it.
std::vector<std::string> CsvFields(const std::string& Line)
{
    // The line starts with one empty field, so an empty line gives one empty field; each unquoted
    // comma adds another.
    std::vector<std::string> Fields(1);
    bool Quoted = false;
    for (size_t i = 0; i < Line.size(); ++i) {
        const char c = Line[i];
        // Inside quotes, a doubled quote is one literal quote: a,"b,""c""" splits into a and
        // b,"c".
        if (Quoted && c == '"' && i + 1 < Line.size() && Line[i + 1] == '"') {
            Fields.back() += '"';
            ++i;
        } else if (c == '"') {
            Quoted = !Quoted;
        } else if (c == ',' && !Quoted) {
            Fields.emplace_back();
        } else {
            Fields.back() += c;
        }
    }
    return Fields;
}

TEST(TrafficFormat, CsvReadsBackAsTheColumns)
{
    TTrafficRecord Request = Frame("01 03 00 00 00 02 C4 0B");
    Request.Retry = 0;
    TTrafficRecord Reply = Frame("01 83 02 C0 F1", tdRx);
    Reply.Outcome = toException;
    Reply.ResponseTime = 12345us;
    Reply.Retry = 1;
    TTrafficRecord Silent;
    Silent.Direction = tdRx;
    Silent.Outcome = toTimeout;
    const TTrafficRecord* Records[] = {&Request, &Reply, &Silent};

    std::ostringstream Out;
    WriteTrafficCsv(Out, Records);
    std::istringstream In(Out.str());
    std::vector<std::vector<std::string>> Lines;
    for (std::string Line; std::getline(In, Line);)
        Lines.push_back(CsvFields(Line));
    // The output has a header line plus one line per record, and each line reads back as exactly
    // tcCount fields equal to the record's formatted fields.
    ASSERT_EQ(Lines.size(), 4u);
    EXPECT_EQ(Lines[0], std::vector<std::string>(TrafficColumnTitles.begin(), TrafficColumnTitles.end()));
    for (size_t i = 1; i < Lines.size(); ++i) {
        ASSERT_EQ(Lines[i].size(), size_t(tcCount));
        const TTrafficFields Fields = TrafficFields(*Records[i - 1]);
        EXPECT_EQ(Lines[i], std::vector<std::string>(Fields.begin(), Fields.end()));
    }
    EXPECT_EQ(Lines[1][tcFunction], "03 Read Holding Registers");
    EXPECT_EQ(Lines[1][tcData], "00 00 00 02");
    EXPECT_EQ(Lines[2][tcFunction], "83 Exception 02 Illegal data address");
    // 12345 µs is shown in milliseconds with one decimal, as 12.3.
    EXPECT_EQ(Lines[2][tcResponseTime], "12.3");
    EXPECT_EQ(Lines[2][tcRetry], "1");
    EXPECT_EQ(Lines[3][tcOutcome], "timeout (no reply)");
    // A timeout record carries no wire bytes, so its address stays empty.
    EXPECT_EQ(Lines[3][tcAddress], "");
}

TEST(TrafficFormat, TextLineHoldsWhatTheRowShows)
{
    TTrafficRecord Reply = Frame("01 83 02 C0 F1", tdRx);
    Reply.Outcome = toException;
    Reply.ResponseTime = 8000us;
    Reply.Retry = 2;
    const std::string Line = TrafficLine(Reply, true);
    EXPECT_NE(Line.find("  Rx  addr 1  83 Exception 02 Illegal data address  data 02  len 5  exception  8.0 ms"
                        "  retry 2  raw 01 83 02 C0 F1"),
              std::string::npos)
        << Line;
    // The raw part comes last: the line without it, plus two spaces, ends exactly where "raw"
    // begins.
    EXPECT_EQ(Line.find("raw"), TrafficLine(Reply, false).size() + 2);
}

// Heard on a line: requests and replies alternate, replies get their
// response time, and a second request after a silent device is no reply.
TEST(TrafficRecorder, PairsHeardRepliesWithTheRequestBeforeThem)
{
    TTrafficRing Ring;
    TTrafficRecorder Recorder(Ring);
    const auto Start = std::chrono::steady_clock::now();
    // Hear stamps each frame at a steady-clock offset from Start, so response times come from
    // these offsets and not from how fast the test runs.
    const auto Hear = [&](const char* Bytes, std::chrono::milliseconds At) {
        rezidiz::TFrameRecord Heard;
        Heard.Data = Hex(Bytes);
        Heard.SteadyTime = Start + At;
        Recorder.Record(Heard, rezidiz::tmRTU, rezidiz::cmMonitor);
    };
    Hear("03 03 00 00 00 02 C5 E9", 0ms);    // request
    Hear("03 03 04 00 01 00 02 09 F2", 2ms);  // its reply
    Hear("03 03 00 00 00 02 C5 E9", 100ms);  // request, unanswered
    // The request at 100 ms went unanswered, so this one starts a new pair instead of being taken
    // as a reply.
    Hear("03 03 00 00 00 02 C5 E9", 400ms);  // request again
    Hear("03 83 02 61 31", 420ms);            // exception reply
    Hear("03 03 04 00 01", 500ms);            // damaged
    Hear("03 03 00 00 00 02 C5 EA", 600ms);  // bad CRC
    std::vector<std::string> Rows;
    for (size_t i = 0; i < Ring.Size(); ++i) {
        const auto Fields = TrafficFields(Ring.At(i));
        Rows.push_back(Fields[tcDirection] + " " + Fields[tcOutcome] + " " + Fields[tcResponseTime]);
    }
    // Requests get neither outcome nor time. The reply at 2 ms gets 2.0, and the exception gets
    // 20.0, measured from the request at 400 ms. The damaged frame and the bad-CRC request both
    // fail the check and get no response time.
    EXPECT_EQ(Rows, (std::vector<std::string>{"line  ", "line ok 2.0", "line  ", "line  ", "line exception 20.0",
                                              "line CRC error ", "line CRC error "}));
}

}  // namespace
}  // namespace zelvo
