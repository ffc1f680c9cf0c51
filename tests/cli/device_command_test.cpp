// zelvo-modbus device as a user runs it: separate processes, the tool against
// the simulated gas monitor of `zelvo-modbus simulate`.

#include "run_tool.h"

#include "support/child_process.h"
#include "support/program_run.h"
#include "support/simulator_process.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <bit>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace zelvo::cli {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testsupport::BuiltProgram;
using testsupport::RunProgram;

// Path of the built tool, resolved once for every test in this file.
const std::string Program = BuiltProgram("src/cli/zelvo-modbus");

using TSimulator = testsupport::TSimulatorProcess;

// Splits on newlines. A last line without a newline is kept, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> Result;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);)
        Result.push_back(Line);
    return Result;
}

// The column (in characters) where the value of a labelled row begins.
size_t ValueColumn(const std::string& Line)
{
    // Takes the first double space after the label, then the first non-space after it, and counts
    // characters up to there. UTF-8 continuation bytes (10xxxxxx) are skipped, so a multibyte
    // letter such as ß counts once. Example: "Adress" plus ten spaces gives 16.
    const size_t Gap = Line.find("  ");
    const size_t Start = Line.find_first_not_of(' ', Gap);
    size_t Column = 0;
    for (size_t i = 0; i < Start; ++i)
        Column += (static_cast<unsigned char>(Line[i]) & 0xC0) != 0x80;
    return Column;
}

TEST(DeviceCommand, ReadsTheDeviceInRtuAndPrintsItsState)
{
    TSimulator Simulator;
    // No protocol or address is given, so the tool uses its defaults, which the output below shows
    // as RTU and address 3.
    const auto Result = RunProgram(Program, {"device", "--port", Simulator.Path()});
    ASSERT_EQ(Result.ExitCode, 0) << Result.Err;

    const std::vector<std::string> Out = Lines(Result.Out);
    // At least 30 lines: the labelled rows, the sensor table and the register dump.
    ASSERT_GE(Out.size(), 30u) << Result.Out;
    EXPECT_EQ(Out[0], "Modbus-Typ      Modbus RTU");
    EXPECT_EQ(Out[1], "Port            " + Simulator.Path());
    EXPECT_EQ(Out[2], "Adress          3");
    EXPECT_EQ(Out[3], "Typ             Zelvo-Protokoll 1");
    EXPECT_THAT(Out[4], ::testing::MatchesRegex("Relais 8\\.\\.0 +([01] ){8}[01]"));
    // The relay row has nine bits and the timer row eight. The timers start two columns further
    // right, at 18, so timer n sits under relay n.
    EXPECT_EQ(Out[5], "Timer 7..0        0 0 0 0 0 0 0 0");  // each timer under its relay
    EXPECT_TRUE(std::regex_match(Out[8], std::regex("Aktualisierung  \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d")))
        << Out[8];
    EXPECT_EQ(Out[9], "Zugriff         1");
    // The timer row is left out because of its shifted column.
    for (size_t Row : {0, 1, 2, 3, 4, 6, 7, 8, 9})
        EXPECT_EQ(ValueColumn(Out[Row]), 16u) << Out[Row];  // "Durchfluß" too

    // The sensor table: a heading and eight rows numbered 1 to 8, temperature
    // and millivolts with their units.
    EXPECT_THAT(Out[11], ::testing::StartsWith("Sensor"));
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_THAT(Out[12 + i], ::testing::StartsWith(std::to_string(i + 1) + " ")) << Out[12 + i];
        EXPECT_THAT(Out[12 + i], HasSubstr(" °C")) << Out[12 + i];
        EXPECT_THAT(Out[12 + i], ::testing::EndsWith(" mV")) << Out[12 + i];
    }
    // The registers, ten to a line; register 90 holds the generation marker.
    EXPECT_THAT(Result.Out, HasSubstr("\n      90 0060 "));

    // The progress log goes to stderr, so stdout holds only the state.
    EXPECT_THAT(Result.Err, HasSubstr("Modbus Open (" + Simulator.Path() + ", Modbus RTU, address 3)\n"));
    EXPECT_THAT(Result.Err, ::testing::ContainsRegex("Value [0-9]+ has been read from holding register 0\n"));
    EXPECT_THAT(Result.Err, ::testing::EndsWith("Modbus Close...\n"));
}

TEST(DeviceCommand, PrintsJsonInAscii)
{
    // The simulator and the tool must agree on ASCII framing and address 9, or no reply would
    // match.
    TSimulator Simulator({"--mode", "ascii", "--address", "9"});
    const auto Result =
        RunProgram(Program, {"device", "--protocol", "ascii", "--port", Simulator.Path(), "--address", "9", "--json"});
    ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
    EXPECT_THAT(Result.Err, HasSubstr("Modbus ASCII, address 9)"));

    const auto State = nlohmann::json::parse(Result.Out);
    EXPECT_EQ(State["protocol"], "Modbus ASCII");
    EXPECT_EQ(State["transport"], nlohmann::json({{"type", "serial"}, {"port", Simulator.Path()}}));
    EXPECT_EQ(State["address"], 9);
    EXPECT_EQ(State["type"], "Zelvo-Protokoll 1");
    EXPECT_TRUE(std::regex_match(State["lastDataRead"].get<std::string>(),
                                 std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d")));
    EXPECT_EQ(State["readCounter"], 1);
    EXPECT_EQ(State["relays"].size(), 9u);
    EXPECT_EQ(State["timers"], nlohmann::json(std::vector<bool>(8, false)));

    const auto& Registers = State["registers"];
    ASSERT_EQ(Registers.size(), 100u);
    EXPECT_EQ(Registers[90], 96);
    // Register 2 carries two bytes: flow in the low byte and device status in the high byte.
    EXPECT_EQ(State["flow"], Registers[2].get<int>() & 0xFF);
    EXPECT_EQ(State["deviceStatus"], Registers[2].get<int>() >> 8);
    for (int Relay = 0; Relay < 9; ++Relay)
        EXPECT_EQ(State["relays"][Relay], ((Registers[3].get<int>() >> Relay) & 1) != 0) << Relay;

    // Each sensor's numbers are the floats of its registers, low half first.
    const auto Float = [&](int First) {
        // The second register is the high 16 bits. Example: registers 0x0000 and 0x3F80 give
        // 0x3F800000, which is 1.0f.
        return std::bit_cast<float>(Registers[First + 1].get<uint32_t>() << 16 | Registers[First].get<uint32_t>());
    };
    ASSERT_EQ(State["sensors"].size(), 8u);
    for (int i = 0; i < 8; ++i) {
        const auto& Sensor = State["sensors"][i];
        for (const char* Key : {"status", "temperature", "unit", "gas", "mV"})
            EXPECT_TRUE(Sensor[Key].is_string()) << i << Key;
        EXPECT_TRUE(Sensor["image"].is_number_integer()) << i;
        // The simulated monitor's sensor 6 has a thermocouple break: no
        // reading at all, where a 0.00 would pass for one.
        if (i == 6) {
            EXPECT_EQ(Sensor["status"], "Thermocouple break");
            EXPECT_TRUE(Sensor["value"].is_null());
            EXPECT_TRUE(Sensor["valueNumber"].is_null());
        } else {
            EXPECT_TRUE(Sensor["value"].is_string()) << i;
            // Sensor i's value is in registers 9+2i and 10+2i, so sensor 0 uses 9 and 10 and
            // sensor 7 uses 23 and 24. Temperature starts at 41 and millivolts at 57, in the same
            // pattern.
            EXPECT_EQ(Sensor["valueNumber"].get<float>(), Float(9 + 2 * i)) << i;
        }
        EXPECT_EQ(Sensor["temperatureValue"].get<float>(), Float(41 + 2 * i)) << i;
        EXPECT_EQ(Sensor["mVValue"].get<float>(), Float(57 + 2 * i)) << i;
        EXPECT_THAT(Sensor["mV"].get<std::string>(), ::testing::EndsWith(" mV"));
    }

    // The framing by the name the simulator and the client commands give it.
    const auto ByMode =
        RunProgram(Program, {"device", "--mode", "ascii", "--port", Simulator.Path(), "--address", "9", "--json"});
    // --mode ascii must select the same framing as --protocol ascii.
    ASSERT_EQ(ByMode.ExitCode, 0) << ByMode.Err;
    EXPECT_THAT(ByMode.Err, HasSubstr("Modbus ASCII, address 9)"));
}

// The device command takes the same line options as the client commands:
// the snapshot shows the rate the line was opened at.
TEST(DeviceCommand, OpensTheLineAtTheRateGiven)
{
    // Both sides run at 19200 baud, so a successful read also shows that the option reached the
    // line.
    TSimulator Simulator({"--baud", "19200"});
    TTempDir Folder;
    const std::string File = Folder.File("line.json");
    const auto Result =
        RunProgram(Program, {"device", "--port", Simulator.Path(), "--baud", "19200", "--snapshot", File});
    ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
    // The snapshot is a JSON file that records the line settings and the reading.
    const auto Snapshot = nlohmann::json::parse(ReadTextFile(File));
    EXPECT_EQ(Snapshot["link"]["line"]["baudRate"], 19200);
    EXPECT_EQ(Snapshot["reading"]["readCounter"], 1);
}

TEST(DeviceCommand, ReadsOneRegisterAndReportsAFailedRead)
{
    TSimulator Simulator;
    const auto Generation = RunProgram(Program, {"device", "--port", Simulator.Path(), "--register", "90"});
    EXPECT_EQ(Generation.ExitCode, 0) << Generation.Err;
    // The register is shown in hex and decimal: 005A is 90 and 0060 is 96.
    EXPECT_EQ(Generation.Out, "Register:005A (90)  0060 (96)\n");
    EXPECT_THAT(Generation.Err, HasSubstr("Read transaction is being processed...\n"
                                          "Value 96 has been read from holding register 90\n"));

    // --register also accepts hex, and the JSON form is one compact object.
    const auto Json = RunProgram(Program, {"device", "--port", Simulator.Path(), "--register", "0x5A", "--json"});
    EXPECT_EQ(Json.ExitCode, 0) << Json.Err;
    EXPECT_EQ(Json.Out, "{\"register\":90,\"value\":96}\n");

    // Past the image the device answers with exception code 2.
    const auto Refused = RunProgram(Program, {"device", "--port", Simulator.Path(), "--register", "200"});
    // A refused read exits with 1 and prints nothing on stdout, only the reason on stderr.
    EXPECT_EQ(Refused.ExitCode, 1);
    EXPECT_EQ(Refused.Out, "");
    EXPECT_THAT(Refused.Err, HasSubstr("Failed (server returned exception reply): Illegal data address\n"));
}

TEST(DeviceCommand, ASilentDeviceTimesOut)
{
    TSimulator Simulator({"--fault", "silent"});
    // A 200 ms timeout keeps the failing test short.
    const auto Result = RunProgram(Program, {"device", "--port", Simulator.Path(), "--timeout", "200", "--json"});
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Out, "");
    EXPECT_THAT(Result.Err, HasSubstr("Timed out (no reply)\n"));
}

TEST(DeviceCommand, PollsUntilInterrupted)
{
    TSimulator Simulator;
    // Runs as a child so lines can be read while it keeps polling every 50 ms.
    testsupport::TChildProcess Device(Program, {"device", "--port", Simulator.Path(), "--poll", "50", "--json"});
    std::vector<int> Counters;
    for (int i = 0; i < 3; ++i) {
        const auto Line = Device.ReadLine(5s);
        ASSERT_TRUE(Line.has_value()) << Device.Err();
        const auto Json = nlohmann::json::parse(*Line);
        Counters.push_back(Json["readCounter"].get<int>());
        EXPECT_EQ(Json["transport"]["type"], "serial");
    }
    // Each poll is one JSON line, and the read counter rises by one each time, starting at 1.
    EXPECT_EQ(Counters, (std::vector<int>{1, 2, 3}));
    Device.Signal(SIGINT);
    // SIGINT is a normal end: exit code 0, and the link is closed as the last log line.
    EXPECT_EQ(Device.Wait(5s), 0) << Device.Err();
    EXPECT_THAT(Device.Err(), ::testing::EndsWith("Modbus Close...\n"));
}

TEST(DeviceCommand, UsageAndLinkErrors)
{
    struct TCase {
        std::vector<std::string> Args;
        const char* Message;
    };
    // Each case must exit with 2, print nothing on stdout and name the problem on stderr. This
    // includes ports that cannot be opened: a missing path and /dev/null.
    const TCase Cases[] = {
        {{"device", "--port", "/dev/zelvo-no-such-port"}, "Could not open serial port"},
        {{"device", "--port", "/dev/null"}, "Could not open serial port"},
        {{"device", "--port", "/dev/null", "--protocol", "tcp"}, "--protocol"},
        {{"device", "--port", "/dev/null", "--address", "0"}, "--address"},
        {{"device", "--port", "/dev/null", "--register", "65536"}, "--register"},
        {{"device", "--port", "/dev/null", "--poll", "soon"}, "--poll"},
    };
    for (const TCase& Case : Cases) {
        // The same arguments are run through the RunTool helper.
        const auto Result = clitest::RunTool(Case.Args);
        EXPECT_EQ(Result.ExitCode, 2) << Case.Message;
        EXPECT_THAT(Result.Err, HasSubstr(Case.Message));
        EXPECT_EQ(Result.Out, "") << Case.Message;
    }
}

}  // namespace
}  // namespace zelvo::cli
