// The heard-image feed on records as the traffic recorder makes them: only
// the device's heard replies to reads of its image reach the device model,
// which then holds and decodes them.

#include "session/heard_image_feed.h"

#include "device/zelvo_modbus.h"
#include "modbus/buffer.h"
#include "traffic/traffic_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo {
namespace {

using rezidiz::TFrameData;

// An RTU frame of address 3, function 3 and Data, with its CRC (or a wrong one).
TTrafficRecord Heard(const std::vector<uint8_t>& Data, bool RightCheck = true, uint8_t Address = 3)
{
    rezidiz::TModbusBuffer Frame(300);
    Frame.PutByte(Address);
    Frame.PutByte(0x03);
    for (const uint8_t Byte : Data)
        Frame.PutByte(Byte);
    Frame.PutWordLoHi(static_cast<uint16_t>(Frame.CRC16() ^ (RightCheck ? 0 : 1)));
    TTrafficRecord Record;
    Record.Direction = tdLine;
    Record.Wire.assign(Frame.StartPtr(), Frame.StartPtr() + Frame.Size());
    return Record;
}

TTrafficRecord Request(uint16_t Start, uint16_t Count)
{
    return Heard({uint8_t(Start >> 8), uint8_t(Start), uint8_t(Count >> 8), uint8_t(Count)});
}

// Registers Start.. with values 1000 + register, the generation register
// marking the current generation.
TTrafficRecord Reply(uint16_t Start, uint16_t Count, bool RightCheck = true, uint8_t Address = 3)
{
    std::vector<uint8_t> Data{uint8_t(2 * Count)};
    for (uint16_t i = 0; i < Count; ++i) {
        const int32_t Register = Start + i;
        const uint16_t Value = Register == reg::Generation ? GenerationMarkerV6 : uint16_t(1000 + Register);
        Data.push_back(uint8_t(Value >> 8));
        Data.push_back(uint8_t(Value));
    }
    return Heard(Data, RightCheck, Address);
}

class HeardImageFeedTest : public ::testing::Test {
protected:
    TZelvoModbus Device{nullptr, [] { return std::vector<std::string>{}; }};
    THeardImageFeed Feed{Device, 3};
};

TEST_F(HeardImageFeedTest, AHeardImageReadFillsAndDecodesTheDevice)
{
    EXPECT_FALSE(Feed.Heard(Request(0, 100)));
    const auto Registers = Feed.Heard(Reply(0, 100));
    ASSERT_TRUE(Registers);
    EXPECT_EQ(Registers->Start, 0);
    EXPECT_EQ(Registers->Values.size(), 100u);
    EXPECT_TRUE(CarriesDataSet(*Registers));
    EXPECT_EQ(Device.oSensorData[42], 1042);
    EXPECT_EQ(Device.iSensorReadCounter, 1000 + reg::ReadCounter);
}

TEST_F(HeardImageFeedTest, PassesOverWhatIsNoHeardReplyOfTheDevice)
{
    struct TCase {
        const char* Name;
        TTrafficRecord Reply;
    };
    TTrafficRecord Received = Reply(40, 10);
    Received.Direction = tdRx;
    const std::vector<TCase> Cases = {
        {"a reply of our own client", Received},
        {"a wrong CRC", Reply(40, 10, false)},
        {"another device", Reply(40, 10, true, 4)},
    };
    for (const TCase& Case : Cases) {
        Feed.SetAddress(3);
        Feed.Heard(Request(40, 10));
        EXPECT_FALSE(Feed.Heard(Case.Reply)) << Case.Name;
    }
    EXPECT_EQ(Device.oSensorData[40], 0);
    // The device's own reply still gets through after all that.
    Feed.Heard(Request(40, 10));
    const auto Registers = Feed.Heard(Reply(40, 10));
    ASSERT_TRUE(Registers);
    EXPECT_FALSE(CarriesDataSet(*Registers));
    EXPECT_EQ(Device.oSensorData[40], 1040);
    EXPECT_EQ(Device.oSensorData[50], 0);
}

TEST(HeardImage, CarriesTheDataSetOnlyWithItsTimeDateAndCounter)
{
    const struct {
        uint16_t Start;
        size_t Count;
        bool Carries;
    } Cases[] = {{0, 100, true}, {0, 9, true}, {0, 8, false}, {1, 20, false}, {8, 1, false}};
    for (const auto& Case : Cases) {
        THeardRegisters Registers{Case.Start, rezidiz::TRegValues(Case.Count)};
        EXPECT_EQ(CarriesDataSet(Registers), Case.Carries) << Case.Start << "+" << Case.Count;
    }
}

}  // namespace
}  // namespace zelvo
