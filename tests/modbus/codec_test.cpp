/*
 * Tests the connection's frame codec in RTU and ASCII: sizes per mode, address headers, error
 * checks, and the encode/decode round trip. A fixture switches the connection's transmission mode
 * and role, and decodes into a buffer pre-filled with stale bytes so that rejections are seen to
 * empty it. Golden frames pin exact wire bytes both ways, and reject cases cover malformed ASCII.
 * Limit tests show that a too-small output or input buffer raises instead of overrunning.
 */
#include "modbus/client.h"
#include "modbus/connection.h"
#include "modbus/server.h"

#include "modbus/frame_hex.h"
#include "modbus/raised.h"

#include <gtest/gtest.h>

#include <string>

namespace rezidiz {
namespace {

using test::Fill;
using test::Hex;
using test::RaisedText;
using test::ToHex;

// Takes the characters of Text as bytes, without a terminator, as ASCII mode puts them on the
// wire.
TFrameData Chars(const std::string& Text)
{
    return TFrameData(Text.begin(), Text.end());
}

struct CodecFixture : ::testing::Test {
    void Mode(TTransmissionMode Transmission, TConnectionMode Role = cmClient)
    {
        Connection.SetTransmissionMode(Transmission);
        Connection.SetConnectionMode(Role);
    }

    // Decodes the wire bytes into a buffer that held another frame before, so
    // that a rejection is seen to leave it empty.
    bool Decode(const TFrameData& Wire)
    {
        Fill(Buffer, Hex("DE AD BE EF"));
        return Connection.DecodeFrame(Wire.data(), Buffer, static_cast<int32_t>(Wire.size()));
    }

    TModbusConnection Connection;
    TModbusBuffer Buffer{256};
};

// ASCII sizes follow from the mode. The largest binary frame of 255 bytes becomes 1 colon + 2 ×
// 255 hex digits + CR LF = 513 characters, the interim size. The smallest request is address,
// function and a one-byte LRC (3), and a reply needs one more byte (4). RTU adds a two-byte CRC,
// giving 4 and 5.
TEST_F(CodecFixture, SizesFollowTheTransmissionMode)
{
    struct Row { TTransmissionMode Mode; int32_t Header, Check, MaxFrame, Interim, MinRequest, MinReply; };
    for (const Row& row : {Row{tmRTU, 1, 2, 256, 256, 4, 5}, Row{tmASCII, 1, 1, 255, 513, 3, 4}}) {
        Mode(row.Mode);
        EXPECT_EQ(Connection.HeaderSize(), row.Header);
        EXPECT_EQ(Connection.ErrorCheckSize(), row.Check);
        EXPECT_EQ(Connection.MaxFrameSize(), row.MaxFrame);
        EXPECT_EQ(Connection.InterimBufferSize(), row.Interim);
        EXPECT_EQ(Connection.MinRequestSize(), row.MinRequest);
        EXPECT_EQ(Connection.MinReplySize(), row.MinReply);
    }
}

// Each call appends one address byte: 17 becomes 11, a null client or null pointer gives 00, and
// server address 247 becomes F7.
TEST_F(CodecFixture, EmitHeaderWritesTheAddressOfTheFrame)
{
    TModbusClient client;
    client.SetServerAddress(17);
    TModbusServer server;
    server.SetAddress(247);
    Connection.EmitHeader(&client, Buffer);
    Connection.EmitHeader(static_cast<TModbusClient*>(nullptr), Buffer);
    Connection.EmitHeader(nullptr, Buffer);
    Connection.EmitHeader(&server, Buffer);
    EXPECT_EQ(ToHex(Buffer), "11 00 00 F7");
}

// Golden frames: the PDU as built by a sender, and its exact wire form.
struct GoldenCase {
    TTransmissionMode Mode;
    const char* Frame;  // address and PDU, without the error check
    const char* Wire;   // RTU: hexadecimal bytes; ASCII: the characters
    const char* Binary; // the decoded binary frame, error check included
};

class GoldenFrameTest : public CodecFixture, public ::testing::WithParamInterface<GoldenCase> {};

// Builds the frame as a sender does: header from the client's address, the rest of the PDU, then
// the error check. It encodes that frame, compares it with the wire form, and then decodes the
// wire form back and reads the address and function from the result.
TEST_P(GoldenFrameTest, EncodesAndDecodesBothWays)
{
    const auto& [mode, frame, wire, binary] = GetParam();
    Mode(mode);
    const TFrameData bytes = Hex(frame);
    TModbusClient client;
    client.SetServerAddress(bytes[0]);
    Connection.EmitHeader(&client, Buffer);
    Buffer.PutBlock(bytes.data() + 1, static_cast<int32_t>(bytes.size() - 1));
    Connection.EmitErrorCheck(Buffer);
    EXPECT_EQ(ToHex(Buffer), binary);

    // 600 bytes exceeds the largest ASCII wire frame of 513 characters.
    uint8_t out[600];
    const int32_t n = Connection.EncodeFrame(Buffer, out, sizeof out);
    const TFrameData expectedWire = mode == tmRTU ? Hex(wire) : Chars(wire);
    EXPECT_EQ(TFrameData(out, out + n), expectedWire);

    ASSERT_TRUE(Decode(expectedWire));
    EXPECT_EQ(ToHex(Buffer), binary);
    EXPECT_EQ(Connection.GetFrameAddress(Buffer), bytes[0]);
    EXPECT_EQ(Connection.GetCommand(Buffer), bytes[1]);
}

// The ASCII LRC is the two's complement of the byte sum. For example, 01+03+00+00+00+64 = 0x68
// gives 0x98.
INSTANTIATE_TEST_SUITE_P(
    Frames, GoldenFrameTest,
    ::testing::Values(
        GoldenCase{tmRTU, "01 03 00 00 00 64", "01 03 00 00 00 64 44 21", "01 03 00 00 00 64 44 21"},
        GoldenCase{tmRTU, "01 03 00 00 00 0A", "01 03 00 00 00 0A C5 CD", "01 03 00 00 00 0A C5 CD"},
        GoldenCase{tmRTU, "01 83 02", "01 83 02 C0 F1", "01 83 02 C0 F1"},
        GoldenCase{tmASCII, "01 03 00 00 00 64", ":01030000006498\r\n", "01 03 00 00 00 64 98"},
        GoldenCase{tmASCII, "11 03 00 6B 00 03", ":1103006B00037E\r\n", "11 03 00 6B 00 03 7E"},
        GoldenCase{tmASCII, "01 03 02 AB CD", ":010302ABCD82\r\n", "01 03 02 AB CD 82"}));

TEST_F(CodecFixture, DecodeRejectsShortAndDamagedFrames)
{
    // A well-formed 4-byte frame is a request, never a reply.
    const TFrameData shortFrame = Hex("01 83 41 81");
    // A client needs at least the 5-byte reply size, so it rejects the frame. Server and monitor
    // roles accept down to the 4-byte request size.
    EXPECT_FALSE(Decode(shortFrame));
    EXPECT_EQ(Buffer.Size(), 0);
    for (TConnectionMode role : {cmServer, cmMonitor}) {
        Mode(tmRTU, role);
        EXPECT_TRUE(Decode(shortFrame)) << role;
    }
    Mode(tmRTU, cmClient);
    // The golden frame 01 83 02 C0 F1 with one CRC byte changed, then with one data byte changed:
    // both fail the check.
    EXPECT_FALSE(Decode(Hex("01 83 02 C0 F2")));
    EXPECT_FALSE(Decode(Hex("01 83 03 C0 F1")));
    Mode(tmASCII, cmClient);
    EXPECT_FALSE(Decode(Chars(":01030000006499\r\n")));
}

struct AsciiRejectCase {
    const char* Name;
    TConnectionMode Role;
    const char* Wire;
};

class AsciiRejectTest : public CodecFixture, public ::testing::WithParamInterface<AsciiRejectCase> {};

TEST_P(AsciiRejectTest, ReturnsFalseAndLeavesTheBufferEmpty)
{
    Mode(tmASCII, GetParam().Role);
    EXPECT_FALSE(Decode(Chars(GetParam().Wire)));
    EXPECT_EQ(Buffer.Size(), 0);
}

// Each frame is the valid ":01030000006498\r\n" (or a short valid one) with one fault.
INSTANTIATE_TEST_SUITE_P(
    Rules, AsciiRejectTest,
    ::testing::Values(AsciiRejectCase{"EvenLength", cmServer, ":01030000006498\r\n\n"},
                      AsciiRejectCase{"NoColon", cmServer, ";01030000006498\r\n"},
                      AsciiRejectCase{"NoCR", cmServer, ":01030000006498\n\n"},
                      AsciiRejectCase{"NoLF", cmServer, ":01030000006498\r\r"},
                      AsciiRejectCase{"LowerCaseDigits", cmServer, ":010302abcd82\r\n"},
                      // "5K" would pass the LRC if read as digits 5 and 20.
                      AsciiRejectCase{"NonHexDigit", cmServer, ":01030000005K98\r\n"},
                      AsciiRejectCase{"ShorterThanARequest", cmServer, ":01FF\r\n"},
                      AsciiRejectCase{"RequestSizedReply", cmClient, ":0107F8\r\n"},
                      AsciiRejectCase{"Empty", cmMonitor, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// 01+07 = 0x08, and its complement gives LRC F8. 01+87+01 = 0x89 gives 77.
TEST_F(CodecFixture, AsciiSmallestAcceptedFrameDependsOnTheRole)
{
    Mode(tmASCII, cmServer);
    EXPECT_TRUE(Decode(Chars(":0107F8\r\n")));  // 9 characters: address, function, LRC
    EXPECT_EQ(ToHex(Buffer), "01 07 F8");
    Mode(tmASCII, cmClient);
    EXPECT_TRUE(Decode(Chars(":01870177\r\n")));  // 11 characters
    EXPECT_EQ(ToHex(Buffer), "01 87 01 77");
}

TEST_F(CodecFixture, EncodeOfAnEmptyBufferWritesNothing)
{
    for (TTransmissionMode mode : {tmRTU, tmASCII}) {
        Mode(mode);
        uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        EXPECT_EQ(Connection.EncodeFrame(Buffer, out, sizeof out), 0);
        EXPECT_EQ(ToHex(out, 4), "AA AA AA AA");
    }
}

// The sentinel just past 513 bytes shows that encoding stops exactly at the limit. RTU frames are
// sent as-is, so 256 bytes need 256 bytes of room, and 257 input bytes exceed the largest frame.
TEST_F(CodecFixture, FramesAtTheSizeLimits)
{
    // Largest frames of each mode fit the worker's buffers exactly; one byte
    // less of room is an error, never an overrun.
    Mode(tmASCII);
    TModbusBuffer frame(Connection.MaxFrameSize());
    frame.SetSize(frame.Capacity());
    uint8_t wire[513 + 1];
    wire[513] = 0x5A;
    EXPECT_EQ(Connection.EncodeFrame(frame, wire, 513), 513);
    EXPECT_EQ(wire[513], 0x5A);
    EXPECT_EQ(RaisedText([&] { Connection.EncodeFrame(frame, wire, 512); }), "Failed to encode frame");

    Mode(tmRTU);
    TModbusBuffer rtuFrame(Connection.MaxFrameSize());
    rtuFrame.SetSize(256);
    EXPECT_EQ(Connection.EncodeFrame(rtuFrame, wire, 256), 256);
    EXPECT_EQ(RaisedText([&] { Connection.EncodeFrame(rtuFrame, wire, 255); }), "Failed to encode frame");
    EXPECT_EQ(RaisedText([&] { Connection.DecodeFrame(wire, rtuFrame, 257); }), "Failed to decode frame");

    Mode(tmASCII);
    TModbusBuffer small(4);
    // The 15 characters decode to more bytes than the four-byte buffer holds, so decoding raises
    // and leaves the buffer empty.
    const TFrameData fiveBytes = Chars(":0103020000FA\r\n");
    EXPECT_EQ(RaisedText([&] { Connection.DecodeFrame(fiveBytes.data(), small, 15); }),
              "Failed to decode frame");
    EXPECT_EQ(small.Size(), 0);
}

// Code 2 maps to seIllegalDataAddress, while 11 and 0 fall outside the known codes and give
// seUnknown with the raw code kept. The output arguments start at other values to show they are
// overwritten, and reading ends at position 2.
TEST_F(CodecFixture, GetExceptionReadsTheCodeByte)
{
    struct Row { const char* Frame; TServerException Exception; uint8_t Code; };
    for (const Row& row : {Row{"01 83 02 C0 F1", seIllegalDataAddress, 2}, Row{"01 83 0B 00 00", seUnknown, 11},
                           Row{"01 83 00 00 00", seUnknown, 0}}) {
        Fill(Buffer, Hex(row.Frame));
        TServerException exception = seIllegalCommand;
        uint8_t code = 0xFF;
        Connection.GetException(Buffer, exception, code);
        EXPECT_EQ(exception, row.Exception) << row.Frame;
        EXPECT_EQ(code, row.Code) << row.Frame;
        EXPECT_EQ(Buffer.Position(), 2);
    }
}

// A buffer shorter than the error check cannot hold one: one byte against RTU's two-byte CRC, or
// nothing against ASCII's one-byte LRC.
TEST_F(CodecFixture, VerifyErrorCheckOfATooShortBufferIsFalse)
{
    Fill(Buffer, Hex("01"));
    EXPECT_FALSE(Connection.VerifyErrorCheck(Buffer));
    Mode(tmASCII);
    Buffer.SetSize(0);
    EXPECT_FALSE(Connection.VerifyErrorCheck(Buffer));
}

}  // namespace
}  // namespace rezidiz
