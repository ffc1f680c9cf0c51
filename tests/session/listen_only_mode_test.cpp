// Listen-only: a client polls the simulated gas monitor through a line that a
// third party hears; the session in monitor mode decodes the image from the
// heard replies, sends nothing, and the client's exchanges go on undisturbed.

#include "session/listen_only_mode.h"
#include "session/poll_service.h"

#include "device/heard_image_decoder.h"
#include "device/zelvo_modbus.h"
#include "device/zelvo_reading.h"
#include "modbus/client.h"
#include "modbus/connection.h"
#include "modbus/event_loop.h"
#include "session/zelvo_session.h"
#include "sim/simulated_gas_monitor.h"
#include "support/pty_tap.h"
#include "traffic/traffic_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using namespace rezidiz;

TEST(ListenOnlyMode, DecodesTheImageFromHeardRepliesAndSendsNothing)
{
    testsupport::TPtyTap Tap;
    TSimulatedGasMonitor Monitor;
    Monitor.Start(Tap.PathB());

    TZelvoSessionOptions Options;
    Options.ComPortProbe = [&Tap] { return std::vector<std::string>{Tap.TapPath()}; };
    TZelvoSession Session(Options);
    Session.Device().iModbusAdress = TSimulatedGasMonitor::DefaultAddress;
    std::vector<std::string> Texts;
    auto Status = Session.StatusText.Add([&Texts](const std::string& Text) { Texts.push_back(Text); });
    TPollService Service(Session, {TSimulatedGasMonitor::DefaultAddress});
    TListenOnlyMode Listen(Service);
    std::vector<TPollRead> Heard;
    auto OnHeard = Listen.ImageHeard.Add([&Heard](const TPollRead& Read) { Heard.push_back(Read); });
    Listen.Start();
    ASSERT_TRUE(Session.Connection().Active());
    EXPECT_EQ(Session.Connection().ConnectionMode(), cmMonitor);

    // Another master on the line: reads a part of the image, then all of it.
    TModbusConnection Master;
    Master.SetPort(Tap.PathA());
    Master.SetBaudRate(br9600);
    Master.SetParity(psNone);
    Master.Open();
    TModbusClient Client;
    Client.SetConnection(&Master);
    Client.SetServerAddress(TSimulatedGasMonitor::DefaultAddress);
    std::vector<TServerReply> Replies;
    TRegValues Part;
    TRegValues Image;
    Client.OnHoldingRegistersRead = [&](TModbusClient*, const TTransactionInfo& Info, uint16_t, uint16_t Count,
                                        const TRegValues& Values) {
        Replies.push_back(Info.Reply);
        (Count == SensorRegisterCount ? Image : Part) = Values;
    };
    Client.ReadHoldingRegisters(40, 10);
    ASSERT_TRUE(RunUntil([&] { return Replies.size() == 1 && Listen.ImagesHeard() == 1; }, 5s));
    EXPECT_EQ(Texts.back(), "Registers 40\u201349 heard from device 3 (listen only)");
    Client.ReadHoldingRegisters(0, SensorRegisterCount);
    ASSERT_TRUE(RunUntil([&] { return Replies.size() == 2 && Listen.ImagesHeard() == 2; }, 5s));

    EXPECT_EQ(Replies, (std::vector<TServerReply>{srNormalReply, srNormalReply}));
    ASSERT_EQ(Image.size(), size_t(SensorRegisterCount));
    const TZelvoModbus& Device = Session.Device();
    EXPECT_TRUE(std::equal(Image.begin(), Image.end(), Device.oSensorData.begin()));
    EXPECT_EQ(Device.oModbusType, mdtV6);
    EXPECT_NE(Device.dtLastDataRead, 0);
    EXPECT_TRUE(Service.Figures().Freshness.HasGoodRead());
    EXPECT_EQ(Texts.back(), "Registers 0\u201399 heard from device 3 (listen only)");

    // Each heard reply handed out once, as a read would be: what was heard,
    // the image decoded with it, the figures after it; nothing sent.
    ASSERT_EQ(Heard.size(), 2u);
    EXPECT_EQ(Heard[0].Start, 40);
    EXPECT_EQ(Heard[0].Count, 10);
    EXPECT_EQ(Heard[0].Values, Part);
    EXPECT_FALSE(Heard[0].Figures.Freshness.HasGoodRead()) << "a part without the data set";
    const TPollRead& Whole = Heard[1];
    EXPECT_EQ(Whole.Address, TSimulatedGasMonitor::DefaultAddress);
    EXPECT_TRUE(Whole.Outcome.Ok);
    EXPECT_EQ(Whole.Outcome.Attempts, 0u);
    EXPECT_EQ(Whole.Outcome.Status, Texts.back());
    EXPECT_TRUE(Whole.IsImage());
    EXPECT_EQ(Whole.Values, Image);
    ASSERT_TRUE(Whole.Reading);
    EXPECT_EQ(*Whole.Reading, ReadingOf(Device));
    EXPECT_TRUE(Whole.Figures.Freshness.HasGoodRead());

    // Nothing sent: no byte on the line, no request counted.
    EXPECT_EQ(Tap.TapSent(), 0u);
    EXPECT_EQ(Service.Figures().Counters.Counts().Requests, 0u);
    // Every frame heard is in the traffic list, the replies paired.
    std::vector<std::string> Rows;
    for (size_t i = 0; i < Session.Traffic().Size(); ++i) {
        const auto Fields = TrafficFields(Session.Traffic().At(i));
        Rows.push_back(Fields[tcDirection] + " " + Fields[tcOutcome]);
    }
    EXPECT_EQ(Rows, (std::vector<std::string>{"line ", "line ok", "line ", "line ok"}));

    Listen.Stop();
    EXPECT_FALSE(Session.Connection().Active());
    EXPECT_EQ(Session.Connection().ConnectionMode(), cmClient);
}

TEST(HeardImageDecoder, TakesOnlyRepliesThatAnswerAHeardImageRead)
{
    THeardImageDecoder Decoder(3);
    const std::vector<uint8_t> Request{0x00, 0x5F, 0x00, 0x0A};  // registers 95..104
    const std::vector<uint8_t> Reply{20, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10};
    // A reply without a request heard before it is not taken.
    EXPECT_FALSE(Decoder.Heard(3, 0x03, Reply));
    // Another device's exchange is not ours.
    EXPECT_FALSE(Decoder.Heard(4, 0x03, Request));
    EXPECT_FALSE(Decoder.Heard(4, 0x03, Reply));
    EXPECT_FALSE(Decoder.Heard(3, 0x03, Request));
    // A byte count that does not match the request.
    EXPECT_FALSE(Decoder.Heard(3, 0x03, std::vector<uint8_t>{2, 0, 1}));
    EXPECT_FALSE(Decoder.Heard(3, 0x03, Reply));  // the pending read was dropped
    EXPECT_FALSE(Decoder.Heard(3, 0x03, Request));
    const auto Heard = Decoder.Heard(3, 0x03, Reply);
    ASSERT_TRUE(Heard);
    // Only registers inside the image are kept.
    EXPECT_EQ(Heard->Start, 95);
    EXPECT_EQ(Heard->Values, (TRegValues{1, 2, 3, 4, 5}));
    std::array<uint16_t, SensorRegisterCount> Image{};
    ApplyHeardRegisters(*Heard, Image);
    EXPECT_EQ(Image[95], 1);
    EXPECT_EQ(Image[99], 5);
    // A read entirely beyond the image gives nothing.
    EXPECT_FALSE(Decoder.Heard(3, 0x03, std::vector<uint8_t>{0x00, 0x64, 0x00, 0x01}));
    EXPECT_FALSE(Decoder.Heard(3, 0x03, std::vector<uint8_t>{2, 0, 1}));
}

}  // namespace
}  // namespace zelvo
