// Our server against mbpoll, an independent command-line client run as a
// separate process, as a user would run it.

#include "server_fixture.h"

#include "support/program_run.h"

#include <gmock/gmock.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace interop {
namespace {

class ServerAgainstMbpoll : public TMappedServer {
protected:
    // Runs mbpoll once against our server with PDU (0-based) addresses.
    testsupport::TProgramResult Mbpoll(std::vector<std::string> Args)
    {
        // Options every run shares: RTU mode, our server's address, 9600 baud without parity, -0
        // for 0-based addresses, -1 for a single poll and -o 1 for a one-second timeout.
        std::vector<std::string> All{"-m", "rtu", "-a", std::to_string(ServerAddress), "-b", "9600", "-P", "none",
                                     "-0", "-1", "-o", "1"};
        // The caller's options, the device path and any values to write come after these.
        All.insert(All.end(), Args.begin(), Args.end());
        // mbpoll runs while Serve keeps the server answering, and its result comes back out.
        return Serve([&] { return testsupport::RunProgram("/usr/bin/mbpoll", All); });
    }

    // The "[address]: value" lines of a read.
    static std::map<int, long> Values(const std::string& Out)
    {
        std::map<int, long> Result;
        // Matches "[10]: 4106" as address 10 with value 4106. Lines that don't match, such as
        // headers or error text, add nothing, so a failed read gives an empty map.
        const std::regex Line(R"(\[(\d+)\]:\s+(-?\d+))");
        for (auto It = std::sregex_iterator(Out.begin(), Out.end(), Line); It != std::sregex_iterator(); ++It)
            Result[std::stoi((*It)[1])] = std::stol((*It)[2]);
        return Result;
    }
};

TEST_F(ServerAgainstMbpoll, ReadsEveryTable)
{
    // -t 4, 3, 0 and 1 select holding registers, input registers, coils and discrete inputs. The
    // expected values follow the fixture's tables, e.g. holding 10 is 0x1000 + 10.
    const auto holding = Mbpoll({"-t", "4", "-r", "10", "-c", "3", Terminal.SlavePath()});
    // ASSERT stops the test here if the first run fails, instead of going on to the other reads.
    ASSERT_EQ(holding.ExitCode, 0) << holding.Out << holding.Err;
    EXPECT_EQ(Values(holding.Out), (std::map<int, long>{{10, 0x100A}, {11, 0x100B}, {12, 0x100C}}));

    const auto input = Mbpoll({"-t", "3", "-r", "0", "-c", "2", Terminal.SlavePath()});
    EXPECT_EQ(Values(input.Out), (std::map<int, long>{{0, 0x2000}, {1, 0x2001}}));

    const auto coils = Mbpoll({"-t", "0", "-r", "2", "-c", "3", Terminal.SlavePath()});
    EXPECT_EQ(Values(coils.Out), (std::map<int, long>{{2, 0}, {3, 1}, {4, 0}}));

    const auto discrete = Mbpoll({"-t", "1", "-r", "4", "-c", "2", Terminal.SlavePath()});
    EXPECT_EQ(Values(discrete.Out), (std::map<int, long>{{4, 0}, {5, 1}}));
}

TEST_F(ServerAgainstMbpoll, WritesRegistersAndCoils)
{
    // 4660 is 0x1234. One value makes a single write; several make a write of many.
    const auto single = Mbpoll({"-t", "4", "-r", "30", Terminal.SlavePath(), "4660"});
    EXPECT_EQ(single.ExitCode, 0) << single.Out << single.Err;
    const auto several = Mbpoll({"-t", "4", "-r", "40", Terminal.SlavePath(), "1", "2", "3"});
    EXPECT_EQ(several.ExitCode, 0) << several.Out << several.Err;
    const auto coils = Mbpoll({"-t", "0", "-r", "60", Terminal.SlavePath(), "1", "0", "1"});
    EXPECT_EQ(coils.ExitCode, 0) << coils.Out << coils.Err;

    EXPECT_EQ(Holding[30], 4660);
    EXPECT_EQ(Holding[40], 1);
    EXPECT_EQ(Holding[41], 2);
    EXPECT_EQ(Holding[42], 3);
    EXPECT_TRUE(Coils[60]);
    EXPECT_FALSE(Coils[61]);
    EXPECT_TRUE(Coils[62]);
}

TEST_F(ServerAgainstMbpoll, ReportsARefusal)
{
    const auto refused = Mbpoll({"-t", "4", "-r", "199", "-c", "2", Terminal.SlavePath()});
    // The exception text may go to either stream, so both are searched.
    EXPECT_THAT(refused.Out + refused.Err, ::testing::HasSubstr("Illegal data address"));
    EXPECT_TRUE(Values(refused.Out).empty());
}

}  // namespace
}  // namespace interop
