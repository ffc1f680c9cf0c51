// How a read on a real pseudo-terminal ends under a read rule: at the end of
// a whole frame instead of after the silence, never past it, never on a bad
// CRC, across pauses inside an ASCII frame, and not at the total limit once
// bytes have come.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "frame_hex.h"
#include "modbus/frame_end.h"
#include "modbus/posix_serial_port.h"
#include "support/pty_pair.h"

using namespace std::chrono_literals;

namespace rezidiz::test {
namespace {

using TClock = std::chrono::steady_clock;

// 11 03 02 00 0A with its CRC, and the request it answers.
const TFrameData Reply = Hex("11 03 02 00 0A F9 80");
const TRequestShape ReadOne{0x03, 0, 8};

class PosixSerialPortFrame : public testing::Test {
protected:
    void SetUp() override
    {
        std::error_code error;
        FPort = TPosixSerialPort::Open(FPty.SlavePath(), error);
        ASSERT_TRUE(FPort) << error.message();
        ASSERT_FALSE(FPort->Configure({}));
    }

    void SetTimeouts(uint32_t Interval, uint32_t Receive)
    {
        ASSERT_FALSE(FPort->SetTimeouts(TSerialTimeouts{Interval, Receive, 1000}));
    }

    TFrameData Read(TReadRule& Rule)
    {
        TFrameData buffer(600);
        buffer.resize(static_cast<size_t>(FPort->ReadFrame(buffer.data(), 600, Rule)));
        return buffer;
    }

    testsupport::TPtyPair FPty;
    std::unique_ptr<TPosixSerialPort> FPort;
};

TEST_F(PosixSerialPortFrame, AWholeFrameEndsTheReadWithoutWaitingForSilence)
{
    // Two bursts with a gap well inside the silent interval: the read takes
    // both and ends with the last byte, not 300 ms later.
    SetTimeouts(300, 3000);
    const TFrameEnd end = TFrameEnd::ForReply(tmRTU, ReadOne, false);
    TReadRule rule;
    rule.FrameEnd = &end;
    const auto start = TClock::now();
    auto writer = std::async(std::launch::async, [&] {
        FPty.WriteBursts({TFrameData(Reply.begin(), Reply.begin() + 3), TFrameData(Reply.begin() + 3, Reply.end())},
                         20ms);
    });
    EXPECT_EQ(ToHex(Read(rule)), ToHex(Reply));
    EXPECT_LT(TClock::now() - start, 250ms);
    EXPECT_TRUE(rule.EndedAsFrame);
    writer.get();
}

TEST_F(PosixSerialPortFrame, AFrameThatFollowsAtOnceStaysForTheNextRead)
{
    SetTimeouts(300, 3000);
    TFrameEnd end = TFrameEnd::ForTraffic(tmRTU);
    const TFrameData request = Hex("11 03 00 6B 00 01 F7 46");
    TFrameData both = request;
    both.insert(both.end(), Reply.begin(), Reply.end());
    FPty.Write(both);
    TReadRule first;
    first.FrameEnd = &end;
    EXPECT_EQ(ToHex(Read(first)), ToHex(request));
    ASSERT_TRUE(first.EndedAsFrame);
    EXPECT_EQ(first.Kind, fkRequest);
    end.Heard(request.data(), static_cast<int32_t>(request.size()), first.Kind);
    TReadRule second;
    second.FrameEnd = &end;
    EXPECT_EQ(ToHex(Read(second)), ToHex(Reply));
    EXPECT_EQ(second.Kind, fkReply);
}

TEST_F(PosixSerialPortFrame, ABadCrcEndsOnlyBySilence)
{
    SetTimeouts(150, 3000);
    const TFrameEnd end = TFrameEnd::ForReply(tmRTU, ReadOne, false);
    TFrameData damaged = Reply;
    damaged.back() ^= 0xFF;
    damaged.push_back(0x00);  // a byte past the frame belongs to the same read
    TReadRule rule;
    rule.FrameEnd = &end;
    FPty.Write(damaged);
    const auto start = TClock::now();
    EXPECT_EQ(ToHex(Read(rule)), ToHex(damaged));
    EXPECT_GE(TClock::now() - start, 150ms);
    EXPECT_FALSE(rule.EndedAsFrame);
}

TEST_F(PosixSerialPortFrame, APauseInsideAnAsciiFrameLastsUpToTheInterCharacterTimeout)
{
    // ":110302000AE0\r\n" with a pause three times the silent interval
    // inside; the frame still arrives whole and ends at its CR LF.
    SetTimeouts(50, 3000);
    const TFrameEnd end = TFrameEnd::ForReply(tmASCII, TRequestShape{0x03, 0, 7}, false);
    const std::string frame = ":110302000AE0\r\n";
    const TFrameData head(frame.begin(), frame.begin() + 7);
    const TFrameData tail(frame.begin() + 7, frame.end());
    for (const auto& [pauseCase, whole] : {std::pair{150ms, true}, std::pair{400ms, false}}) {
        const auto pause = pauseCase;  // a plain name, for the lambda below
        TReadRule rule;
        rule.FrameEnd = &end;
        rule.InterCharacterTimeout = 250ms;
        auto writer = std::async(std::launch::async, [&] { FPty.WriteBursts({head, tail}, pause); });
        const TFrameData got = Read(rule);
        if (whole) {
            EXPECT_EQ(std::string(got.begin(), got.end()), frame);
            EXPECT_TRUE(rule.EndedAsFrame);
        } else {
            // Past the inter-character timeout the open frame is given up.
            EXPECT_EQ(got, head);
            TReadRule rest;
            EXPECT_EQ(Read(rest), tail);
        }
        writer.get();
    }
}

TEST_F(PosixSerialPortFrame, TheTotalLimitOfAListenerNeverCutsAFrame)
{
    // A request paced byte by byte across the end of the 100 ms total limit
    // (with and without the frame rule): the read holds it whole.
    SetTimeouts(50, 100);
    const TFrameData request = Hex("11 03 00 6B 00 01 F7 46");
    const TFrameEnd end = TFrameEnd::ForRequests(tmRTU);
    for (const TFrameEnd* judge : {static_cast<const TFrameEnd*>(nullptr), &end}) {
        TReadRule rule;
        rule.FrameEnd = judge;
        rule.TotalWhileIdleOnly = true;
        auto writer = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(60ms);
            for (const uint8_t byte : request) {
                FPty.Write({byte});
                std::this_thread::sleep_for(10ms);
            }
        });
        EXPECT_EQ(ToHex(Read(rule)), ToHex(request)) << (judge ? "by length" : "by silence");
        writer.get();
    }
    // An idle line still ends at the total limit.
    TReadRule idle;
    idle.TotalWhileIdleOnly = true;
    const auto start = TClock::now();
    EXPECT_TRUE(Read(idle).empty());
    EXPECT_LT(TClock::now() - start, 1s);
}

}  // namespace
}  // namespace rezidiz::test
