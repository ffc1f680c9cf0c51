// zelvo-modbus monitor listening on a pseudo-terminal while the test plays a
// conversation on the line: requests, replies, an exception reply and a
// damaged frame, again and again.

#include "cli/cli_app.h"

#include "support/pty_pair.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace zelvo::cli {
namespace {

using namespace std::chrono_literals;
using rezidiz::TFrameData;

// Read 2 registers from server 3, the reply, an exception reply, and the
// request again with its CRC destroyed.
const std::vector<TFrameData> Conversation = {
    {0x03, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC5, 0xE9},
    {0x03, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02, 0x09, 0xF2},
    {0x03, 0x83, 0x02, 0x61, 0x31},
    {0x03, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00},
};

// Plays the conversation on the master side until it goes; frames are 40 ms
// apart, well beyond the monitor's 10 ms silence.
class TLinePlayer {
public:
    // The thread starts in the initializer list and plays the four frames in a loop. FStop is
    // tested only between full passes, so stopping can take up to four 40 ms pauses.
    explicit TLinePlayer(const testsupport::TPtyPair& Pty)
        : FThread([this, &Pty] {
              while (!FStop)
                  for (const TFrameData& Frame : Conversation) {
                      Pty.Write(Frame);
                      std::this_thread::sleep_for(40ms);
                  }
          })
    {
    }
    // Stopping and joining here keep the line playing for exactly as long as the player's scope
    // lasts.
    ~TLinePlayer()
    {
        FStop = true;
        FThread.join();
    }

private:
    // Atomic because the destructor writes it on the test thread while the player thread reads it.
    std::atomic<bool> FStop{false};
    // Declared after FStop, so FStop is already built when the thread starts and reads it.
    std::thread FThread;
};

// Splits the captured output at newlines; a last line without a newline is still kept.
std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> Result;
    std::istringstream Stream(Text);
    for (std::string Line; std::getline(Stream, Line);)
        Result.push_back(Line);
    return Result;
}

TEST(MonitorCommand, PrintsEveryFrameAndEveryDamagedReadAsJson)
{
    testsupport::TPtyPair Pty;
    std::ostringstream Out, Err;
    int Code = -1;
    {
        TLinePlayer Player(Pty);
        // --count 8 ends the run after eight good frames; --min-silent 10 sets the silence that
        // ends a frame, a quarter of the 40 ms gap.
        Code = cli::Run({"zelvo-modbus", "monitor", "--port", Pty.SlavePath(), "--min-silent", "10", "--json", "--count",
                    "8"},
                   Out, Err);
    }
    ASSERT_EQ(Code, 0) << Err.str();

    const std::regex Time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})");
    int Captured = 0;
    std::set<std::string> Frames;
    std::set<std::string> Damaged;
    for (const std::string& Line : Lines(Out.str())) {
        const auto Object = nlohmann::json::parse(Line);
        EXPECT_TRUE(std::regex_match(Object["time"].get<std::string>(), Time)) << Line;
        // A damaged read carries an "invalid" key and only its raw bytes, and it does not count
        // toward the eight.
        if (Object.contains("invalid")) {
            Damaged.insert(Object["bytes"].get<std::string>());
        } else {
            ++Captured;
            Frames.insert(std::to_string(Object["address"].get<int>()) + " " +
                          std::to_string(Object["function"].get<int>()) + " " + Object["data"].get<std::string>());
        }
    }
    EXPECT_EQ(Captured, 8);
    // Sets are compared rather than sequences, since listening may begin anywhere in the
    // conversation. The exception function 0x83 prints as 131 in JSON.
    EXPECT_EQ(Frames, (std::set<std::string>{"3 3 00000002", "3 3 0400010002", "3 131 02"}));
    EXPECT_EQ(Damaged, std::set<std::string>{"0303000000020000"});
}

TEST(MonitorCommand, PrintsReadableLines)
{
    testsupport::TPtyPair Pty;
    std::ostringstream Out, Err;
    int Code = -1;
    {
        TLinePlayer Player(Pty);
        Code = cli::Run({"zelvo-modbus", "monitor", "--port", Pty.SlavePath(), "--min-silent", "10", "--count", "4"},
                   Out, Err);
    }
    ASSERT_EQ(Code, 0) << Err.str();
    // A text line shows the time without the date, the padded address, the function in hex and the
    // data as spaced hex bytes.
    const std::regex Frame(R"(\d\d:\d\d:\d\d\.\d{3}  address   3  function 0x(03|83)  data [0-9A-F ]+)");
    // The damaged request shows its byte count and every byte, the zeroed CRC included.
    const std::regex Damaged(R"(\d\d:\d\d:\d\d\.\d{3}  invalid frame \(8 bytes\)  03 03 00 00 00 02 00 00)");
    int Frames = 0;
    for (const std::string& Line : Lines(Out.str())) {
        if (std::regex_match(Line, Frame))
            ++Frames;
        else
            EXPECT_TRUE(std::regex_match(Line, Damaged)) << Line;
    }
    EXPECT_EQ(Frames, 4);
    EXPECT_THAT(Out.str(), ::testing::HasSubstr("function 0x83  data 02\n"));
}

TEST(MonitorCommand, AMissingPortIsALinkError)
{
    std::ostringstream Out, Err;
    // Exit code 2 marks a port that cannot be opened, apart from 0 for success.
    EXPECT_EQ(cli::Run({"zelvo-modbus", "monitor", "--port", "/dev/zelvo-no-such-port"}, Out, Err), 2);
    EXPECT_THAT(Err.str(), ::testing::HasSubstr("Could not open serial port"));
}

}  // namespace
}  // namespace zelvo::cli
