/*
 * Checks the Modbus bit and register helpers. Bit counts round up to whole bytes. Bits pack least
 * significant first into bytes written from the buffer's current position, and unpack back the
 * same way. A pack or unpack that does not fit raises and leaves the position where it was. Two
 * 16-bit registers join into a 32-bit integer or a float in either word order.
 */
#include "modbus/bits.h"
#include "modbus/registers.h"

#include "modbus/frame_hex.h"
#include "modbus/raised.h"

#include <gtest/gtest.h>

namespace rezidiz {
namespace {

using test::Fill;
using test::Hex;
using test::RaisedText;
using test::ToHex;

TEST(BitsTest, BitCountToByteCount)
{
    // The byte count is the bit count divided by 8 and rounded up, so 9 bits need 2 bytes and 2000
    // need 250. A negative count gives 0, not an error.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 1}, {8, 1}, {9, 2}, {2000, 250}, {-1, 0}};
    for (const auto& [bits, bytes] : cases)
        EXPECT_EQ(BitCountToByteCount(bits), bytes) << bits;
}

// One round trip: the bits to pack, and the bytes they must become, as space-separated hex.
struct PackCase {
    TBitValues Bits;
    const char* Bytes;
};

class PackBitsTest : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackBitsTest, PacksAndUnpacksBothWays)
{
    const auto& [bits, bytes] = GetParam();
    TModbusBuffer buffer(8);
    buffer.PutByte(0x99);  // fields start at the position, not at 0
    // In the first case the bits 1,0,1,1,0,0,0,0 fill the first byte lowest bit first, giving
    // 0x0D. The two bits left over, 1,1, give 0x03.
    PackBits(bits, buffer);
    // The space after the leading 99 is added only when the expected bytes are not empty, so the
    // empty case expects just "99".
    EXPECT_EQ(ToHex(buffer), std::string("99") + (*bytes ? " " : "") + bytes);

    // The target is prefilled with the opposite of the first bit, so an unpack that wrote nothing
    // could not pass by chance.
    TBitValues unpacked(bits.size(), !bits.empty() && !bits[0]);
    buffer.SetPosition(1);
    UnpackBits(buffer, unpacked);
    EXPECT_EQ(unpacked, bits);
    // Unpacking moves the position past the packed bytes: one for the leading byte plus the
    // rounded-up byte count.
    EXPECT_EQ(buffer.Position(), 1 + BitCountToByteCount(static_cast<int32_t>(bits.size())));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, PackBitsTest,
    ::testing::Values(PackCase{{true, false, true, true, false, false, false, false, true, true}, "0D 03"},
                      PackCase{{true}, "01"},
                      PackCase{{false, false, false, false, false, false, false, true}, "80"},
                      PackCase{TBitValues(9, true), "FF 01"},
                      PackCase{TBitValues(16, true), "FF FF"},
                      PackCase{{}, ""}));

TEST(BitsTest, PackBitsThatDoNotFitWriteNothing)
{
    // The buffer has capacity 3 and one byte is already used, so two bytes are free while 17 bits
    // need three.
    TModbusBuffer buffer(3);
    buffer.PutByte(0x01);
    EXPECT_EQ(RaisedText([&] { PackBits(TBitValues(17, true), buffer); }),
              "There is not enough space in the buffer to perform the requested action");
    EXPECT_EQ(buffer.Position(), 1);
    EXPECT_EQ(ToHex(buffer), "01");
}

TEST(BitsTest, UnpackBitsPastTheFrameRestoresThePosition)
{
    TModbusBuffer buffer(8);
    Fill(buffer, Hex("01 FF"));
    buffer.SetPosition(1);
    TBitValues bits(9);
    // Nine bits need two bytes from position 1, but only one byte is there. The message names the
    // end position the read would reach, 1 + 2 = 3.
    EXPECT_EQ(RaisedText([&] { UnpackBits(buffer, bits); }), "Buffer position is invalid (3)");
    EXPECT_EQ(buffer.Position(), 1);
}

TEST(RegistersTest, JoinsTwoRegisters)
{
    // With false the second register is the high word: 2*65536 + 1 = 131073. With true the first
    // is: 65536 + 2 = 65538. A high word of 0x8000 with a low word of 0 gives INT32_MIN.
    EXPECT_EQ(RegistersToInteger(1, 2, false), 131073);
    EXPECT_EQ(RegistersToInteger(1, 2, true), 65538);
    EXPECT_EQ(RegistersToInteger(0xFFFF, 0xFFFF, false), -1);
    EXPECT_EQ(RegistersToInteger(0x0000, 0x8000, false), INT32_MIN);
    EXPECT_EQ(RegistersToSingle(0, 0x3F80, false), 1.0f);
    EXPECT_EQ(RegistersToSingle(0xC2C8, 0, true), -100.0f);
}

}  // namespace
}  // namespace rezidiz
