// Frame completion by length: every function code, as request and as reply,
// in both framings, fed the way a port takes bytes (only as many as the
// verdict asks for), glued to what follows, damaged, or of unknown length.

#include "modbus/frame_end.h"
#include "modbus/frame_length.h"

#include "frame_hex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace rezidiz::test {
namespace {

// Binary frame with its CRC (RTU) or LRC (ASCII), then its wire form.
TFrameData WithCheck(const TFrameData& Body, TTransmissionMode Mode)
{
    TModbusBuffer buffer(300);
    Fill(buffer, Body);
    if (Mode == tmRTU) {
        buffer.PutWordLoHi(buffer.CRC16());
        return TFrameData(buffer.StartPtr(), buffer.StartPtr() + buffer.Size());
    }
    buffer.PutByte(buffer.LRC8());
    std::string wire = ":" + ToHex(buffer);
    std::erase(wire, ' ');
    wire += "\r\n";
    return TFrameData(wire.begin(), wire.end());
}

TFrameData Binary(std::string_view BodyHex, TTransmissionMode Mode)
{
    // The shape of a request is taken from its binary form.
    TFrameData body = Hex(BodyHex);
    TModbusBuffer buffer(300);
    Fill(buffer, body);
    if (Mode == tmRTU)
        buffer.PutWordLoHi(buffer.CRC16());
    else
        buffer.PutByte(buffer.LRC8());
    return TFrameData(buffer.StartPtr(), buffer.StartPtr() + buffer.Size());
}

struct TLengthCase {
    const char* Name;
    const char* Request;  // body without error check
    const char* Reply;    // body without error check
    // The request's own length is known; the echo test may carry any amount
    // of data, so only silence ends it.
    bool RequestJudged = true;
};

// Each request with a reply to it; lengths follow from code, sub-function
// and byte count alone.
const TLengthCase Cases[] = {
    {"ReadCoils", "11 01 00 13 00 25", "11 01 05 CD 6B B2 0E 1B"},
    {"ReadDiscreteInputs", "11 02 00 C4 00 16", "11 02 03 AC DB 35"},
    {"ReadHoldingRegisters", "11 03 00 6B 00 03", "11 03 06 AE 41 56 52 43 40"},
    {"ReadInputRegisters", "11 04 00 08 00 01", "11 04 02 00 0A"},
    {"WriteSingleCoil", "11 05 00 AC FF 00", "11 05 00 AC FF 00"},
    {"WriteSingleRegister", "11 06 00 01 00 03", "11 06 00 01 00 03"},
    {"ReadExceptionStatus", "11 07", "11 07 6D"},
    {"DiagnosticsSubFunction", "11 08 00 0A 00 00", "11 08 00 0A 00 00"},
    {"DiagnosticsEchoOfQueryData", "11 08 00 00 A5 37 12", "11 08 00 00 A5 37 12", false},
    {"CommEventCounter", "11 0B", "11 0B FF FF 01 08"},
    {"CommEventLog", "11 0C", "11 0C 08 00 00 01 08 01 21 20 00"},
    {"WriteMultipleCoils", "11 0F 00 13 00 0A 02 CD 01", "11 0F 00 13 00 0A"},
    {"WriteMultipleRegisters", "11 10 00 01 00 02 04 00 0A 01 02", "11 10 00 01 00 02"},
    {"ReportServerID", "11 11", "11 11 05 5A FF 01 02 03"},
    {"ReadFileRecord", "11 14 0E 06 00 04 00 01 00 02 06 00 03 00 09 00 02",
     "11 14 0C 05 06 0D FE 00 20 05 06 33 CD 00 40"},
    {"WriteFileRecord", "11 15 0D 06 00 04 00 07 00 03 06 AF 04 BE 10 0D",
     "11 15 0D 06 00 04 00 07 00 03 06 AF 04 BE 10 0D"},
    {"MaskWriteRegister", "11 16 00 04 00 F2 00 25", "11 16 00 04 00 F2 00 25"},
    {"ReadWriteMultipleRegisters", "11 17 00 03 00 06 00 0E 00 03 06 00 FF 00 FF 00 FF",
     "11 17 0C 00 FE 0A CD 00 01 00 03 00 0D 00 FF"},
    {"ExceptionReply", "11 03 00 6B 00 03", "11 83 02"},
};

// Feeds Frame to End the way the port does: only as many bytes as each
// verdict asks for. Returns the verdict at the end and the bytes taken.
std::pair<TFrameVerdict, int32_t> Feed(const TFrameEnd& End, const TFrameData& Frame)
{
    int32_t taken = 0;
    TFrameVerdict verdict = End.Judge(Frame.data(), 0);
    while (verdict.State == TFrameVerdict::fvNeedMore && taken < static_cast<int32_t>(Frame.size())) {
        taken = std::min<int32_t>(taken + verdict.Count, static_cast<int32_t>(Frame.size()));
        verdict = End.Judge(Frame.data(), taken);
    }
    return {verdict, taken};
}

class FrameEndByLength : public testing::TestWithParam<std::tuple<TLengthCase, TTransmissionMode>> {
protected:
    const TLengthCase& Case() const { return std::get<0>(GetParam()); }
    TTransmissionMode Mode() const { return std::get<1>(GetParam()); }
    TRequestShape Shape() const
    {
        const TFrameData request = Binary(Case().Request, Mode());
        return ShapeOfRequest(request.data(), static_cast<int32_t>(request.size()));
    }
    // The ends that must find Frame whole, each with the kind it is.
    void ExpectWholeAt(const TFrameEnd& End, const TFrameData& Frame, TFrameKind Kind, const char* Role) const
    {
        const auto [verdict, taken] = Feed(End, Frame);
        ASSERT_EQ(verdict.State, TFrameVerdict::fvComplete) << Role;
        EXPECT_EQ(verdict.Count, static_cast<int32_t>(Frame.size())) << Role;
        EXPECT_EQ(taken, static_cast<int32_t>(Frame.size())) << Role << ": took bytes past the frame";
        EXPECT_EQ(verdict.Kind, Kind) << Role;

        // Glued to what follows, the frame still ends where it does.
        TFrameData glued = Frame;
        glued.insert(glued.end(), {0x11, 0x03, 0x00});
        const TFrameVerdict gluedVerdict = End.Judge(glued.data(), static_cast<int32_t>(glued.size()));
        EXPECT_EQ(gluedVerdict.State, TFrameVerdict::fvComplete) << Role << " glued";
        EXPECT_EQ(gluedVerdict.Count, static_cast<int32_t>(Frame.size())) << Role << " glued";

        // A damaged error check is never a whole frame.
        TFrameData damaged = Frame;
        damaged[damaged.size() - (Mode() == tmRTU ? 1 : 3)] ^= 0x01;
        EXPECT_NE(Feed(End, damaged).first.State, TFrameVerdict::fvComplete) << Role << " damaged";
    }
};

TEST_P(FrameEndByLength, RequestIsWholeAtItsLength)
{
    const TFrameData request = WithCheck(Hex(Case().Request), Mode());
    if (!Case().RequestJudged) {
        // ASCII frames close at their CR LF whatever their length.
        const auto expected = Mode() == tmRTU ? TFrameVerdict::fvUndecided : TFrameVerdict::fvComplete;
        EXPECT_EQ(Feed(TFrameEnd::ForRequests(Mode()), request).first.State, expected);
        return;
    }
    ExpectWholeAt(TFrameEnd::ForRequests(Mode()), request, fkRequest, "server");
    ExpectWholeAt(TFrameEnd::ForTraffic(Mode()), request, fkRequest, "listener");
}

TEST_P(FrameEndByLength, ReplyIsWholeAtItsLength)
{
    const TFrameData reply = WithCheck(Hex(Case().Reply), Mode());
    ExpectWholeAt(TFrameEnd::ForReply(Mode(), Shape(), false), reply, fkReply, "client");
    TFrameEnd listener = TFrameEnd::ForTraffic(Mode());
    const TFrameData request = WithCheck(Hex(Case().Request), Mode());
    listener.Heard(request.data(), static_cast<int32_t>(request.size()), fkRequest);
    ExpectWholeAt(listener, reply, fkReply, "listener");
}

std::string CaseName(const testing::TestParamInfo<FrameEndByLength::ParamType>& Info)
{
    return std::string(std::get<0>(Info.param).Name) + (std::get<1>(Info.param) == tmRTU ? "Rtu" : "Ascii");
}

INSTANTIATE_TEST_SUITE_P(EveryFunction, FrameEndByLength,
                         testing::Combine(testing::ValuesIn(Cases), testing::Values(tmRTU, tmASCII)), CaseName);

TFrameVerdict JudgeWhole(const TFrameEnd& End, const TFrameData& Frame)
{
    return Feed(End, Frame).first;
}

TEST(FrameEnd, WhatHasNoKnownLengthIsLeftToSilence)
{
    const TRequestShape read{0x03, 0, 8};
    struct {
        const char* Name;
        TFrameEnd End;
        const char* Body;
    } cases[] = {
        {"custom code request", TFrameEnd::ForRequests(tmRTU), "11 41 01 02 03"},
        {"echo test request", TFrameEnd::ForRequests(tmRTU), "11 08 00 00 A5 37"},
        {"reply to another function", TFrameEnd::ForReply(tmRTU, read, false), "11 04 02 00 0A"},
        {"exception to code 0", TFrameEnd::ForReply(tmRTU, TRequestShape{0, 0, 4}, false), "11 80 01"},
        // Announces 2 data bytes, carries 4: the CRC at the announced end fails.
        {"longer than announced", TFrameEnd::ForReply(tmRTU, read, false), "11 03 02 00 0A 00 0B"},
        {"byte count past the largest frame", TFrameEnd::ForRequests(tmRTU),
         "11 10 00 01 00 02 FF 00 0A 01 02"},
    };
    for (const auto& c : cases) {
        const TFrameData frame = WithCheck(Hex(c.Body), tmRTU);
        EXPECT_EQ(JudgeWhole(c.End, frame).State, TFrameVerdict::fvUndecided) << c.Name;
    }
}

TEST(FrameEnd, ClientTakesTheEchoOfItsRequestOnlyWhenTheLineEchoes)
{
    const TFrameData request = WithCheck(Hex("11 03 00 6B 00 03"), tmRTU);
    const TRequestShape shape = ShapeOfRequest(request.data(), static_cast<int32_t>(request.size()));
    EXPECT_EQ(JudgeWhole(TFrameEnd::ForReply(tmRTU, shape, true), request).State, TFrameVerdict::fvComplete);
    EXPECT_NE(JudgeWhole(TFrameEnd::ForReply(tmRTU, shape, false), request).State, TFrameVerdict::fvComplete);
}

TEST(FrameEnd, ListenerSplitsRequestsAndRepliesAsTheyAlternate)
{
    for (const TTransmissionMode mode : {tmRTU, tmASCII}) {
        TFrameEnd listener = TFrameEnd::ForTraffic(mode);
        // A reply to one register (7 bytes) is shorter than the request
        // (8 bytes), and a write's reply is as long as a read request.
        const TFrameData traffic[] = {
            WithCheck(Hex("11 03 00 6B 00 01"), mode), WithCheck(Hex("11 03 02 00 0A"), mode),
            WithCheck(Hex("11 06 00 01 00 03"), mode), WithCheck(Hex("11 06 00 01 00 03"), mode),
            WithCheck(Hex("11 10 00 01 00 01 02 00 0A"), mode), WithCheck(Hex("11 10 00 01 00 01"), mode),
        };
        TFrameData line;
        for (const TFrameData& frame : traffic)
            line.insert(line.end(), frame.begin(), frame.end());
        size_t at = 0;
        for (size_t i = 0; i < std::size(traffic); ++i) {
            const TFrameData rest(line.begin() + static_cast<std::ptrdiff_t>(at), line.end());
            const auto [verdict, taken] = Feed(listener, rest);
            ASSERT_EQ(verdict.State, TFrameVerdict::fvComplete) << "frame " << i;
            ASSERT_EQ(verdict.Count, static_cast<int32_t>(traffic[i].size())) << "frame " << i;
            EXPECT_EQ(verdict.Kind, i % 2 == 0 ? fkRequest : fkReply) << "frame " << i;
            listener.Heard(rest.data(), verdict.Count, verdict.Kind);
            at += traffic[i].size();
        }
    }
}

TEST(FrameEnd, ListenerWaitsForTheReplyToTheRequestItHeard)
{
    // The reply's first 8 bytes are also a request with a right CRC.
    const TFrameData request = Hex("4B 03 00 00 00 02 CA 61");
    const TFrameData reply = Hex("4B 03 04 00 00 00 4A 90 00");
    TFrameEnd listener = TFrameEnd::ForTraffic(tmRTU);
    listener.Heard(request.data(), static_cast<int32_t>(request.size()), fkRequest);
    const TFrameVerdict verdict = Feed(listener, reply).first;
    ASSERT_EQ(verdict.State, TFrameVerdict::fvComplete);
    EXPECT_EQ(verdict.Count, 9);
    EXPECT_EQ(verdict.Kind, fkReply);
    // Expecting a request, the same bytes begin with one.
    const TFrameVerdict fresh = Feed(TFrameEnd::ForTraffic(tmRTU), reply).first;
    EXPECT_EQ(fresh.Count, 8);
    EXPECT_EQ(fresh.Kind, fkRequest);
}

TEST(FrameEnd, ListenerSkipsDamageToTheNextWholeFrame)
{
    struct {
        const char* Name;
        TTransmissionMode Mode;
        std::string Before;
    } cases[] = {
        {"a stray byte", tmRTU, std::string(1, '\0')},
        {"two stray bytes", tmRTU, "\xFF\x3C"},
        {"a stray byte that makes the address a function code", tmRTU, "\x05"},
        {"a request with a bad CRC", tmRTU, std::string("\x11\x03\x00\x6B\x00\x03\x00\x00", 8)},
        // Taken for a reply of 64 registers, it is given up only 69 bytes on.
        {"bytes that begin a longer frame", tmRTU, "\x11\x03\x40"},
        {"noise before the colon", tmASCII, std::string("\x00\xFF", 2)},
        {"a frame cut off by the next colon", tmASCII, ":110300"},
        {"a frame with a bad LRC", tmASCII, ":1103006B000300\r\n"},
    };
    for (const auto& c : cases) {
        const TFrameData frame = WithCheck(Hex("11 03 00 6B 00 03"), c.Mode);
        TFrameData line(c.Before.begin(), c.Before.end());
        line.insert(line.end(), frame.begin(), frame.end());
        // More traffic follows, as on a busy line.
        for (int i = 0; i < 10; ++i) {
            const TFrameData reply = WithCheck(Hex("11 03 06 AE 41 56 52 43 40"), c.Mode);
            line.insert(line.end(), reply.begin(), reply.end());
        }
        // The frame ends what came before it as well.
        const TFrameVerdict verdict = Feed(TFrameEnd::ForTraffic(c.Mode), line).first;
        ASSERT_EQ(verdict.State, TFrameVerdict::fvComplete) << c.Name;
        EXPECT_EQ(verdict.Count, static_cast<int32_t>(c.Before.size() + frame.size())) << c.Name;
        EXPECT_EQ(verdict.Kind, fkRequest) << c.Name;
    }
}

TEST(FrameEnd, AsciiFrameIsOpenFromColonToLineEnd)
{
    const TFrameEnd server = TFrameEnd::ForRequests(tmASCII);
    const TFrameData frame = WithCheck(Hex("11 41 01 02"), tmASCII);  // a custom code
    // Inside the frame the verdict says so, whatever the function code.
    const TFrameVerdict open = server.Judge(frame.data(), 5);
    EXPECT_EQ(open.State, TFrameVerdict::fvNeedMore);
    EXPECT_TRUE(open.Delimited);
    // Its own CR LF closes it.
    EXPECT_EQ(JudgeWhole(server, frame).State, TFrameVerdict::fvComplete);
    // Noise before the colon, lower-case digits or a lone LF are not frames.
    for (const std::string bad : {"x:1141010292\r\n", ":1141010292\n", ":11410102ab\r\n"}) {
        const TFrameData bytes(bad.begin(), bad.end());
        EXPECT_EQ(JudgeWhole(server, bytes).State, TFrameVerdict::fvUndecided) << bad;
    }
}

}  // namespace
}  // namespace rezidiz::test
