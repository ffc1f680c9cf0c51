// A bare connection heard through THeardTraffic: another master's exchange
// played on a pseudo-terminal arrives in the ring as judged line records,
// stamped when the link's worker read them, not when the main thread got to
// them; once the path goes, the connection's records go nowhere.

#include "traffic/heard_traffic.h"

#include "modbus/connection.h"
#include "modbus/event_loop.h"
#include "support/pty_pair.h"
#include "traffic/traffic_format.h"

#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
}  // namespace zelvo
