// The role-free frame decoder and the readable texts of frames: golden frames
// in both framings, damaged and badly checked ones, and short requests that a
// client-role connection would refuse.

#include "modbus/frame.h"
#include "modbus/frame_text.h"

#include "modbus/frame_hex.h"

#include <gtest/gtest.h>

#include <string>

namespace rezidiz {
namespace {

using test::Hex;

TFrameData Chars(const std::string& Text)
{
    return TFrameData(Text.begin(), Text.end());
}

struct TDecodeCase {
    const char* Name;
    TTransmissionMode Mode;
    TFrameData Wire;
    TFrameStatus Status;
    std::string Function;  // FunctionText
    std::string Data;      // the bytes between function code and check
};

TEST(ModbusFrame, DecodesEveryKindOfFrameWithoutARole)
{
    const TDecodeCase Cases[] = {
        {"read request", tmRTU, Hex("01 03 00 00 00 64 44 21"), fsGood, "03 Read Holding Registers", "00 00 00 64"},
        {"short request", tmRTU, Hex("11 07 4C 22"), fsGood, "07 Read Exception Status", ""},
        {"exception reply", tmRTU, Hex("01 83 02 C0 F1"), fsGood, "83 Exception 02 Illegal data address", "02"},
        {"unknown code", tmRTU, Hex("01 41 C0 10"), fsGood, "41 Unknown function", ""},
        {"bad crc", tmRTU, Hex("01 03 00 00 00 64 44 22"), fsBadCheck, "03 Read Holding Registers", "00 00 00 64"},
        {"too short", tmRTU, Hex("01 03 00"), fsDamaged, "", ""},
        {"nothing", tmRTU, {}, fsDamaged, "", ""},
        {"ascii request", tmASCII, Chars(":01030000006498\r\n"), fsGood, "03 Read Holding Registers", "00 00 00 64"},
        {"ascii short request", tmASCII, Chars(":1107E8\r\n"), fsGood, "07 Read Exception Status", ""},
        {"ascii bad lrc", tmASCII, Chars(":0103000000649A\r\n"), fsBadCheck, "03 Read Holding Registers", "00 00 00 64"},
        {"ascii lower-case digit", tmASCII, Chars(":0103000000649a\r\n"), fsDamaged, "", ""},
        {"ascii without end", tmASCII, Chars(":01030000006498"), fsDamaged, "", ""},
        {"ascii without start", tmASCII, Chars("X01030000006498\r\n"), fsDamaged, "", ""},
    };
    for (const TDecodeCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TModbusFrame Frame = TModbusFrame::Decode(Case.Mode, Case.Wire);
        EXPECT_EQ(Frame.Status(), Case.Status);
        EXPECT_EQ(FunctionText(Frame), Case.Function);
        EXPECT_EQ(SpacedHex(Frame.Data()), Case.Data);
    }
}

TEST(ModbusFrame, ExceptionNeedsBitSevenAndOneDataByte)
{
    // A frame with bit 7 set and more data is no exception reply.
    const TModbusFrame Long = TModbusFrame::Decode(tmRTU, Hex("01 83 02 00 F1 50"));
    EXPECT_FALSE(Long.IsException());
    const TModbusFrame Exception = TModbusFrame::Decode(tmRTU, Hex("01 83 02 C0 F1"));
    ASSERT_TRUE(Exception.IsException());
    EXPECT_EQ(Exception.ExceptionCode(), 2);
    EXPECT_EQ(Exception.Address(), 1);
}

}  // namespace
}  // namespace rezidiz
