/*
 * Checks TModbusBuffer, a fixed-capacity block with a size and a position. Puts write at the
 * position, advance it, and raise the size only when they pass it. Gets read at the position
 * without moving it and may read stale bytes up to the capacity. Checksums cover only the bytes
 * before the position. Every failing call raises and leaves position, size and content as they
 * were.
 */
#include "modbus/buffer.h"

#include "modbus/frame_hex.h"
#include "modbus/raised.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace rezidiz {
namespace {

using test::Fill;
using test::Hex;
using test::RaisedText;
using test::ToHex;

// The message raised by any put or get that would pass the capacity.
const char* const NoSpace = "There is not enough space in the buffer to perform the requested action";

TEST(BufferTest, NewBufferIsEmpty)
{
    TModbusBuffer buffer(256);
    EXPECT_EQ(buffer.Capacity(), 256);
    EXPECT_EQ(buffer.Position(), 0);
    EXPECT_EQ(buffer.Size(), 0);
    // With no bytes before the position, the CRC stays at its 0xFFFF start and the LRC at 0.
    EXPECT_EQ(buffer.CRC16(), 0xFFFF);
    EXPECT_EQ(buffer.LRC8(), 0);
    // A negative capacity is refused in the constructor itself.
    EXPECT_EQ(RaisedText([] { TModbusBuffer bad(-1); }), "Buffer size is invalid (-1)");
}

// A byte sequence with its known CRC-16 and LRC-8, both taken over the whole sequence once it is
// filled in.
struct ChecksumCase {
    const char* Bytes;
    uint16_t Crc;
    uint8_t Lrc;
};

class ChecksumTest : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(ChecksumTest, MatchesKnownVectors)
{
    TModbusBuffer buffer(256);
    Fill(buffer, Hex(GetParam().Bytes));
    EXPECT_EQ(buffer.CRC16(), GetParam().Crc);
    EXPECT_EQ(buffer.LRC8(), GetParam().Lrc);
}

INSTANTIATE_TEST_SUITE_P(Vectors, ChecksumTest,
                         ::testing::Values(ChecksumCase{"31 32 33 34 35 36 37 38 39", 0x4B37, 0x23},
                                           ChecksumCase{"01 03 00 00 00 64", 0x2144, 0x98},
                                           ChecksumCase{"01 03 00 00 00 0A", 0xCDC5, 0xF2},
                                           ChecksumCase{"11 03 00 6B 00 03", 0x8776, 0x7E},
                                           ChecksumCase{"01 83 02", 0xF1C0, 0x7A}));

TEST(BufferTest, ChecksumsCoverOnlyTheBytesBeforeThePosition)
{
    TModbusBuffer buffer(16);
    Fill(buffer, Hex("01 03 00 00 00 64 44 21"));
    // Moving the position back to 6 leaves the two trailing bytes, the CRC 0x2144 low byte first,
    // outside both checksums. The result therefore matches the six-byte vector above.
    buffer.SetPosition(6);
    EXPECT_EQ(buffer.CRC16(), 0x2144);
    EXPECT_EQ(buffer.LRC8(), 0x98);
}

TEST(BufferTest, WordByteOrder)
{
    TModbusBuffer buffer(8);
    // HiLo writes the high byte first and LoHi the low byte first, so the same word appears as 12
    // 34 and then 34 12.
    buffer.PutWordHiLo(0x1234);
    buffer.PutWordLoHi(0x1234);
    EXPECT_EQ(ToHex(buffer), "12 34 34 12");
    buffer.SetPosition(0);
    EXPECT_EQ(buffer.GetWordHiLo(), 0x1234);
    // Both gets read at position 0 because gets do not move the position. Reading 12 34 low byte
    // first gives 0x3412; had the first get advanced, this would read 34 12 and give 0x1234.
    EXPECT_EQ(buffer.GetWordLoHi(), 0x3412);
}

TEST(BufferTest, GetsNeverMoveAndReadUpToTheCapacity)
{
    TModbusBuffer buffer(4);
    Fill(buffer, Hex("AA BB CC DD"));
    // Shrinking the size to 1 also pulls the position down to 1. The bytes beyond it stay in the
    // block.
    buffer.SetSize(1);
    buffer.SetPosition(0);
    EXPECT_EQ(buffer.GetByte(), 0xAA);
    // Reading twice returns the same byte, so a get never advances.
    EXPECT_EQ(buffer.GetByte(), 0xAA);
    // Moving to position 1 is allowed because it equals the size.
    buffer.Seek(smNextByte);
    // Past Size but inside the block: the stale bytes come back, no error.
    EXPECT_EQ(buffer.GetWordHiLo(), 0xBBCC);
    uint8_t block[3] = {};
    // The block read runs from position 1 to the capacity, three bytes, even though the size is 1.
    buffer.GetBlock(block, 3);
    EXPECT_EQ(ToHex(block, 3), "BB CC DD");
    EXPECT_EQ(buffer.Position(), 1);
    EXPECT_EQ(buffer.Size(), 1);
}

TEST(BufferTest, PutsRaiseTheSizeOnlyWhenPassingIt)
{
    TModbusBuffer buffer(8);
    Fill(buffer, Hex("01 02 03 04 05"));
    buffer.SetPosition(1);
    // The word overwrites bytes 2 and 3 inside the size, so the position advances to 3 and the
    // size stays 5.
    buffer.PutWordHiLo(0xABCD);
    EXPECT_EQ(buffer.Position(), 3);
    EXPECT_EQ(buffer.Size(), 5);
    buffer.SetPosition(4);
    // Writing two bytes from position 4 ends at 6, past the size of 5, so the size grows to 6.
    buffer.PutBlock(Hex("EE FF").data(), 2);
    EXPECT_EQ(ToHex(buffer), "01 AB CD 04 EE FF");
}

TEST(BufferTest, EmptyAndNegativeBlocksDoNothing)
{
    TModbusBuffer buffer(2);
    Fill(buffer, Hex("01 02"));
    uint8_t byte = 0x55;
    // Zero and negative counts are ignored by both puts and gets. Nothing is read into byte and
    // nothing moves.
    buffer.PutBlock(&byte, 0);
    buffer.PutBlock(&byte, -1);
    buffer.GetBlock(&byte, -1);
    EXPECT_EQ(byte, 0x55);
    EXPECT_EQ(buffer.Position(), 2);
    EXPECT_EQ(ToHex(buffer), "01 02");
}

struct SeekCase {
    TSeekMode Mode;
    int32_t From;
    int32_t To;
};

class SeekTest : public ::testing::TestWithParam<SeekCase> {};

TEST_P(SeekTest, MovesThePosition)
{
    // From position 3 in five bytes: start goes to 0, end to the size 5, prior and next byte to 2
    // and 4, prior and next word to 1 and 5.
    TModbusBuffer buffer(8);
    Fill(buffer, Hex("01 02 03 04 05"));
    buffer.SetPosition(GetParam().From);
    buffer.Seek(GetParam().Mode);
    EXPECT_EQ(buffer.Position(), GetParam().To);
}

INSTANTIATE_TEST_SUITE_P(Modes, SeekTest,
                         ::testing::Values(SeekCase{smBufStart, 3, 0}, SeekCase{smBufEnd, 1, 5},
                                           SeekCase{smPriorByte, 3, 2}, SeekCase{smNextByte, 3, 4},
                                           SeekCase{smPriorWord, 3, 1}, SeekCase{smNextWord, 3, 5}));

TEST(BufferTest, SizeAndPositionSetters)
{
    TModbusBuffer buffer(8);
    // On an empty buffer position 0 equals the size, so setting it again is allowed.
    EXPECT_NO_THROW(buffer.SetPosition(buffer.Position()));
    Fill(buffer, Hex("01 02 03 04 05"));
    // Shrinking the size below the position pulls the position down to the new size, 3.
    buffer.SetSize(3);
    EXPECT_EQ(buffer.Position(), 3);
    // The position is bounded by the size, not by the capacity.
    EXPECT_EQ(RaisedText([&] { buffer.SetPosition(4); }), "Buffer position is invalid (4)");
    buffer.SetPosition(1);
    buffer.SetSize(5);  // growing exposes what the block still holds
    EXPECT_EQ(buffer.Position(), 1);
    EXPECT_EQ(ToHex(buffer), "01 02 03 04 05");
    // Size 0 pulls the position back to 0.
    buffer.SetSize(0);
    EXPECT_EQ(buffer.Position(), 0);
    buffer.SetSize(8);
    // The size may be set right up to the capacity.
    EXPECT_EQ(buffer.Size(), 8);
}

// Every failing operation must leave position, size and content as they were.
struct FailureCase {
    const char* Name;
    int32_t Position;  // on a full buffer of capacity 5 holding 01 02 03 04 05
    // The call expected to fail, run on the prepared buffer.
    std::function<void(TModbusBuffer&)> Action;
    const char* Message;
};

class BufferFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(BufferFailureTest, RaisesAndLeavesTheBufferUnchanged)
{
    TModbusBuffer buffer(5);
    Fill(buffer, Hex("01 02 03 04 05"));
    buffer.SetPosition(GetParam().Position);
    // The snapshot spans the whole capacity, not just the size, so a write past the size would
    // also show.
    const std::vector<uint8_t> before(buffer.StartPtr(), buffer.StartPtr() + buffer.Capacity());

    // RaisedText gives the text of what the action raised, to be compared with the case's message.
    EXPECT_EQ(RaisedText([&] { GetParam().Action(buffer); }), GetParam().Message);
    EXPECT_EQ(buffer.Position(), GetParam().Position);
    EXPECT_EQ(buffer.Size(), 5);
    EXPECT_EQ(std::vector<uint8_t>(buffer.StartPtr(), buffer.StartPtr() + buffer.Capacity()), before);
}

// Each put or get case sits one byte short of the capacity of 5: for example, a word at position 4
// needs bytes 4 and 5. Seek and SetPosition failures report the position they would have reached,
// such as 5 + 1 = 6 or 0 - 1 = -1. The final lambda names each instance after its Name.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferFailureTest,
    ::testing::Values(
        FailureCase{"PutByteAtCapacity", 5, [](TModbusBuffer& b) { b.PutByte(0xEE); }, NoSpace},
        FailureCase{"PutWordHiLoOneByteLeft", 4, [](TModbusBuffer& b) { b.PutWordHiLo(0xEEEE); }, NoSpace},
        FailureCase{"PutWordLoHiOneByteLeft", 4, [](TModbusBuffer& b) { b.PutWordLoHi(0xEEEE); }, NoSpace},
        FailureCase{"PutBlockTooLarge", 2,
                    [](TModbusBuffer& b) { uint8_t d[4] = {}; b.PutBlock(d, 4); }, NoSpace},
        FailureCase{"GetByteAtCapacity", 5, [](TModbusBuffer& b) { b.GetByte(); }, NoSpace},
        FailureCase{"GetWordOneByteLeft", 4, [](TModbusBuffer& b) { b.GetWordLoHi(); }, NoSpace},
        FailureCase{"GetBlockPastCapacity", 2,
                    [](TModbusBuffer& b) { uint8_t d[4]; b.GetBlock(d, 4); }, NoSpace},
        FailureCase{"NextByteAtSize", 5, [](TModbusBuffer& b) { b.Seek(smNextByte); },
                    "Buffer position is invalid (6)"},
        FailureCase{"PriorByteAtStart", 0, [](TModbusBuffer& b) { b.Seek(smPriorByte); },
                    "Buffer position is invalid (-1)"},
        FailureCase{"PriorWordAtOne", 1, [](TModbusBuffer& b) { b.Seek(smPriorWord); },
                    "Buffer position is invalid (-1)"},
        FailureCase{"NextWordPastSize", 4, [](TModbusBuffer& b) { b.Seek(smNextWord); },
                    "Buffer position is invalid (6)"},
        FailureCase{"PositionBeyondSize", 2, [](TModbusBuffer& b) { b.SetPosition(6); },
                    "Buffer position is invalid (6)"},
        FailureCase{"NegativePosition", 2, [](TModbusBuffer& b) { b.SetPosition(-1); },
                    "Buffer position is invalid (-1)"},
        FailureCase{"SizeBeyondCapacity", 2, [](TModbusBuffer& b) { b.SetSize(6); },
                    "Buffer size is invalid (6)"},
        FailureCase{"NegativeSize", 2, [](TModbusBuffer& b) { b.SetSize(-1); }, "Buffer size is invalid (-1)"},
        FailureCase{"UnknownSeekMode", 2, [](TModbusBuffer& b) { b.Seek(static_cast<TSeekMode>(9)); },
                    "Internal error"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace rezidiz
