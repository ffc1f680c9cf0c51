// A bare connection heard through THeardTraffic: another master's exchange
// played on a pseudo-terminal arrives in the ring as judged line records,
// stamped when the link's worker read them, not when the main thread got to
// them; once the path goes, the connection's records go nowhere. On a busy
// line with stray bytes between the frames, the frames are still heard.

#include "traffic/heard_traffic.h"

#include "modbus/connection.h"
#include "modbus/event_loop.h"
#include "modbus/frame.h"
#include "support/noisy_traffic.h"
#include "support/pty_pair.h"
#include "traffic/traffic_format.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using namespace rezidiz;

TEST(HeardTraffic, RecordsWhatTheLineCarriesWithTheWorkersTime)
{
    testsupport::TPtyPair Pty;
    TModbusConnection Line;
    Line.SetPort(Pty.SlavePath());
    Line.SetMinimumSilentInterval(10);
    std::vector<std::string> Rows;
    {
        THeardTraffic Heard(Line);
        EXPECT_EQ(Line.ConnectionMode(), cmMonitor);
        Line.Open();
        // Request, its reply, and the request again with its CRC destroyed;
        // 40 ms apart, well beyond the 10 ms silence.
        const std::vector<TFrameData> Frames = {
            {0x03, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC5, 0xE9},
            {0x03, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02, 0x09, 0xF2},
            {0x03, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00},
        };
        const auto Played = std::chrono::system_clock::now();
        for (const TFrameData& Frame : Frames) {
            Pty.Write(Frame);
            std::this_thread::sleep_for(40ms);
        }
        // The main thread is busy meanwhile: the records wait for it.
        std::this_thread::sleep_for(300ms);
        const auto Busy = std::chrono::system_clock::now();
        ASSERT_TRUE(RunUntil([&Heard] { return Heard.Ring().Size() == 3; }, 2s));
        for (size_t i = 0; i < Heard.Ring().Size(); ++i) {
            const TTrafficRecord& Record = Heard.Ring().At(i);
            EXPECT_EQ(Record.Wire, Frames[i]);
            EXPECT_GE(Record.Time, Played);
            EXPECT_LT(Record.Time, Busy - 150ms);
            const auto Fields = TrafficFields(Record);
            Rows.push_back(Fields[tcDirection] + " " + Fields[tcOutcome]);
        }
    }
    EXPECT_EQ(Rows, (std::vector<std::string>{"line ", "line ok", "line CRC error"}));
    EXPECT_FALSE(Line.OnFrameRecord);
    Line.Close();
}

TEST(HeardTraffic, FindsTheFramesOfABusyLineBetweenStrayBytes)
{
    // Some 3,000 frames with hardly a pause between them, a third of them
    // behind stray bytes, one in a hundred damaged; no silence to wait for.
    const testsupport::TNoisyTraffic Traffic = testsupport::MakeNoisyTraffic(40000);
    testsupport::TPtyPair Pty;
    TModbusConnection Line;
    Line.SetPort(Pty.SlavePath());
    Line.SetEarlyFrameEnd(true);
    THeardTraffic Heard(Line);
    std::vector<TFrameData> Frames;
    const TListenerHandle Listening = Heard.Ring().Appended.Add([&Frames](const TTrafficRecord& Record) {
        if (TModbusFrame::Decode(Record.Mode, Record.Wire).Good())
            Frames.push_back(Record.Wire);
    });
    Line.Open();
    std::atomic<bool> Played{false};
    std::thread Player([&] {
        for (size_t i = 0; i < Traffic.Pieces.size(); ++i) {
            Pty.Write(Traffic.Pieces[i]);
            if (i % 16 == 15)
                std::this_thread::sleep_for(1ms);
        }
        Played = true;
    });
    EXPECT_TRUE(RunUntil([&Played] { return Played.load(); }, 60s));
    Player.join();
    // Done once nothing more comes for a while.
    size_t Before = SIZE_MAX;
    while (Frames.size() != Before) {
        Before = Frames.size();
        RunUntil([] { return false; }, 300ms);
    }
    Line.Close();
    const size_t Found = Traffic.CountHeard(Frames);
    EXPECT_GE(Found * 100, Traffic.Valid.size() * 99) << Found << " of " << Traffic.Valid.size();
    // Nothing that was not sent passes for a frame.
    EXPECT_LE(Frames.size() - Found, Traffic.Valid.size() / 1000) << Frames.size() << " heard";
}

}  // namespace
}  // namespace zelvo
