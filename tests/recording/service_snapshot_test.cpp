// The service snapshot, written after reading the simulated gas monitor over
// a pseudo-terminal, read back field by field; its text form; saving it.

#include "device/zelvo_modbus.h"
#include "modbus/event_loop.h"
#include "ports/port_identity.h"
#include "recording/service_snapshot.h"
#include "recording/status_memory.h"
#include "sim/simulated_gas_monitor.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using TJson = nlohmann::ordered_json;

// Traffic rows numbered 1..Available, newest last.
struct TCountedTraffic : TSnapshotTrafficSource {
    // The number of rows this fake claims to hold; LastRows numbers them 1..Available.
    size_t Available = 0;
    // Mutable because LastRows is const; it records the Count asked for, so the test can check the
    // snapshot requests SnapshotTrafficRows.
    mutable size_t Asked = 0;
    std::vector<TJson> LastRows(size_t Count) const override
    {
        Asked = Count;
        std::vector<TJson> Rows;
        // The start index is Available - min(Count, Available). With 250 held and 200 asked this
        // gives rows 51..250; with 2 held it gives 1..2. The min keeps the size_t subtraction from
        // wrapping.
        for (size_t i = Available - std::min(Count, Available); i < Available; ++i)
            Rows.push_back(TJson{{"n", i + 1}, {"direction", "Rx"}});
        return Rows;
    }
};

class ServiceSnapshotTest : public ::testing::Test {
protected:
    // Each test starts with one finished read. The fixture starts the simulator on a
    // pseudo-terminal, opens the device in RTU mode, runs OneShot and waits up to 5 s for the
    // refresh. This fills the registers and LastStatus before Input is built.
    ServiceSnapshotTest()
    {
        Path = Monitor.StartOnPseudoTerminal();
        Device.Start(mbpRTU, Path, TSimulatedGasMonitor::DefaultAddress);
        Device.OnRefresh = [this](TZelvoModbus*) { ++Refreshes; };
        Device.OnModbusMSGEvent = [this](TZelvoModbus*, int32_t, const std::string& Text) { LastStatus = Text; };
        // Taking the count first makes the wait end only on a refresh that comes after this
        // OneShot.
        const int Before = Refreshes;
        Device.OneShot();
        EXPECT_TRUE(rezidiz::RunUntil([&] { return Refreshes > Before; }, 5s));
    }

    TSimulatedGasMonitor Monitor;
    std::string Path;
    TZelvoModbus Device{nullptr, [] { return std::vector<std::string>{}; }};
    int Refreshes = 0;
    std::string LastStatus;
};

TEST_F(ServiceSnapshotTest, HoldsEveryFieldOfTheVisitAndReadsBackFromItsFile)
{
    TCountedTraffic Traffic;
    Traffic.Available = 250;
    TSnapshotInput Input;
    Input.ProgramName = "zelvo-modbus";
    Input.ProgramVersion = "0.1-test";
    Input.Device = &Device;
    Input.Reading = TJson{{"type", Device.ModbusTyp()}, {"readCounter", Device.iSensorReadCounter}};
    Input.Counters = TJson{{"requests", 1}, {"normal", 1}};
    Input.Freshness = TJson{{"state", "live"}};
    Input.Traffic = &Traffic;
    Input.LastStatus = LastStatus;

    TTempDir Dir;
    const std::string File = Dir.File("visit.json");
    // The snapshot is saved and parsed back, so every check below runs on what reached the file.
    SaveServiceSnapshot(ServiceSnapshot(Input), File);
    const TJson Snapshot = TJson::parse(ReadTextFile(File));

    // ordered_json keeps key order, so this compares both the set and the order of all thirteen
    // keys. Keys with nothing to hold, such as lastError, must still be present.
    const std::vector<std::string> Fields{"snapshot", "format",   "time",      "program",   "link",
                                          "generation", "reading", "registers", "counters", "freshness",
                                          "traffic",  "lastStatus", "lastError"};
    std::vector<std::string> Keys;
    for (const auto& [Key, Value] : Snapshot.items())
        Keys.push_back(Key);
    EXPECT_EQ(Keys, Fields);

    EXPECT_EQ(Snapshot["program"]["version"], "0.1-test");
    EXPECT_EQ(Snapshot["generation"], "Zelvo-Protokoll 1");
    const TJson& Link = Snapshot["link"];
    EXPECT_EQ(Link["port"], Path);
    EXPECT_TRUE(Link["portIdentity"].is_null());  // a pseudo-terminal has no stable name
    EXPECT_EQ(Link["protocol"], "Modbus RTU");
    EXPECT_EQ(Link["address"], 3);
    EXPECT_EQ(Link["open"], true);
    // Fixed line settings are compared by value; dtr and rts come from the connection because the
    // test does not set them.
    EXPECT_EQ(Link["line"], (TJson{{"transmissionMode", "RTU"}, {"baudRate", 9600}, {"dataBits", 8},
                                   {"parity", "none"}, {"stopBits", 1}, {"flowControl", "none"},
                                   {"dtr", Device.oZelvoModbusConnection->DTREnabled()},
                                   {"rts", Device.oZelvoModbusConnection->RTSEnabled()}}));
    // These transaction keys are only checked for presence; receiveTimeoutMs alone is checked by
    // value.
    for (const char* Setting : {"receiveTimeoutMs", "sendTimeoutMs", "attempts", "refetchDelayMs", "turnaroundDelayMs",
                                "rtsHoldDelayMs", "silentInterval", "minimumSilentIntervalMs",
                                "realSilentIntervalMs", "echo"})
        EXPECT_TRUE(Link["transaction"].contains(Setting)) << Setting;
    EXPECT_EQ(Link["transaction"]["receiveTimeoutMs"], Device.oZelvoModbusConnection->ReceiveTimeout());

    // The 100 registers exactly as read; the generation marker among them.
    ASSERT_EQ(Snapshot["registers"].size(), 100u);
    for (int32_t r = 0; r < SensorRegisterCount; ++r)
        EXPECT_EQ(Snapshot["registers"][r], Device.oSensorData[r]) << r;
    EXPECT_EQ(Snapshot["registers"][90], 96);
    EXPECT_EQ(Snapshot["reading"]["readCounter"], Device.iSensorReadCounter);

    // The last 200 traffic rows, oldest first.
    EXPECT_EQ(Traffic.Asked, SnapshotTrafficRows);
    // 250 rows held and 200 asked leave rows 51 to 250, oldest first.
    ASSERT_EQ(Snapshot["traffic"].size(), 200u);
    EXPECT_EQ(Snapshot["traffic"].front()["n"], 51);
    EXPECT_EQ(Snapshot["traffic"].back()["n"], 250);
    EXPECT_EQ(Snapshot["lastStatus"], LastStatus);
    EXPECT_EQ(LastStatus.rfind("Value ", 0), 0u);
    EXPECT_TRUE(Snapshot["lastError"].is_null());
    // Only .json files may remain after saving, so no temporary file is left next to the snapshot.
    for (const auto& Entry : std::filesystem::directory_iterator(std::filesystem::path(File).parent_path()))
        EXPECT_EQ(Entry.path().extension(), ".json") << Entry.path();
}

// With only a program name given, link and counters are null, registers are empty, and traffic is
// an empty array rather than null.
TEST(ServiceSnapshotFields, WithoutRecorderOrDeviceTheFieldsAreStillThere)
{
    TSnapshotInput Input;
    Input.ProgramName = "zelvo-modbus-viewer";
    const TJson Bare = ServiceSnapshot(Input);
    EXPECT_TRUE(Bare["link"].is_null());
    EXPECT_TRUE(Bare["registers"].empty());
    EXPECT_TRUE(Bare["traffic"].is_array());
    EXPECT_TRUE(Bare["traffic"].empty());
    EXPECT_TRUE(Bare["counters"].is_null());
}

// The text form indents nested keys and prints "-" for a missing last status. The last error and
// each traffic row are shown as "key value" pairs.
TEST_F(ServiceSnapshotTest, TextShowsTheSameContentForPeople)
{
    TCountedTraffic Traffic;
    Traffic.Available = 2;
    TSnapshotInput Input;
    Input.ProgramName = "zelvo-modbus";
    Input.ProgramVersion = "0.1";
    Input.Device = &Device;
    Input.Traffic = &Traffic;
    Input.LastError = "Timed out (no reply)";
    const std::string Text = ServiceSnapshotText(ServiceSnapshot(Input));
    for (const std::string& Line : std::vector<std::string>{"snapshot: Zelvo Modbus service snapshot\n", "  version: 0.1\n",
                                   "  port: " + Path + "\n", "    baudRate: 9600\n", "generation: Zelvo-Protokoll 1\n",
                                   "lastError: Timed out (no reply)\n", "lastStatus: -\n",
                                   "  2: n 2, direction Rx\n"})
        EXPECT_NE(Text.find(Line), std::string::npos) << Line << "\nin\n" << Text;
    // Registers in rows of ten headed by the first register's number.
    char Row90[64];
    // A row starts with the first register's number right-aligned in five columns, then that
    // register's value and a space before the rest of the row.
    std::snprintf(Row90, sizeof Row90, "   90: %u ", unsigned(Device.oSensorData[90]));
    EXPECT_NE(Text.find(Row90), std::string::npos) << Text;
}

// A missing parent directory must raise runtime_error naming the path and the system's reason. If
// no error is thrown, ADD_FAILURE records it.
TEST(ServiceSnapshotFile, AFailedSaveSaysWhyAndLeavesNothingBehind)
{
    TTempDir Dir;
    const std::string File = Dir.File("missing/visit.json");
    try {
        SaveServiceSnapshot(TJson{{"a", 1}}, File);
        ADD_FAILURE() << "saved";
    } catch (const std::runtime_error& Error) {
        EXPECT_EQ(std::string(Error.what()), "Could not save the service snapshot to " + File +
                                                 ": No such file or directory");
    }
    // An existing snapshot is replaced whole.
    const std::string Existing = Dir.File("visit.json");
    WriteTextFile(Existing, "old");
    SaveServiceSnapshot(TJson{{"a", 1}}, Existing);
    // The old content "old" is not JSON, so a successful parse shows the file was replaced whole,
    // not appended to.
    EXPECT_EQ(TJson::parse(ReadTextFile(Existing))["a"], 1);
}

// A symlink sits at File + ".part" pointing at another file. Saving must leave that file's text,
// the link itself and the directory's other contents as they were.
TEST(ServiceSnapshotFile, APlantedLinkBesideTheTargetIsNeverWrittenThrough)
{
    TTempDir Dir;
    const std::string Victim = Dir.File("victim.txt");
    WriteTextFile(Victim, "precious");
    const std::string File = Dir.File("visit.json");
    // The name a careless writer would use for its temporary file.
    std::filesystem::create_symlink(Victim, File + ".part");
    SaveServiceSnapshot(TJson{{"a", 1}}, File);
    EXPECT_EQ(ReadTextFile(Victim), "precious");
    EXPECT_EQ(TJson::parse(ReadTextFile(File))["a"], 1);
    EXPECT_TRUE(std::filesystem::is_symlink(File + ".part"));
    // Nothing else is left behind.
    size_t Entries = 0;
    for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator(Dir.Path()))
        ++Entries;
    // Three entries are victim.txt, visit.json and the .part link, so no temporary file is left
    // behind.
    EXPECT_EQ(Entries, 3u);
}

// StablePortIdentity looks under the given directory for a link that resolves to the port. It
// prefers by-id over by-path and resolves relative targets from the link's own directory. It falls
// back to by-path once the by-id link is gone, and returns "" for a port with no link or a
// directory that does not exist.
TEST(PortIdentity, NamesTheStableLinkThatLeadsToThePort)
{
    TTempDir Dir;
    const std::string Port = Dir.File("ttyUSB7");
    WriteTextFile(Port, "");
    std::filesystem::create_directories(Dir.Path() / "serial/by-id");
    std::filesystem::create_directories(Dir.Path() / "serial/by-path");
    const auto Id = Dir.Path() / "serial/by-id/usb-FTDI_FT232R_A12345-if00-port0";
    std::filesystem::create_symlink(Port, Dir.Path() / "serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0");
    std::filesystem::create_symlink("../../ttyUSB7", Id);
    EXPECT_EQ(StablePortIdentity(Port, Dir.File("serial")), Id.string());
    EXPECT_EQ(StablePortIdentity(Dir.File("ttyUSB8"), Dir.File("serial")), "");
    std::filesystem::remove(Id);
    EXPECT_NE(StablePortIdentity(Port, Dir.File("serial")).find("by-path"), std::string::npos);
    EXPECT_EQ(StablePortIdentity(Port, Dir.File("nothing")), "");
}

// In these steps, Status always replaces the last status. It also replaces the last error when the
// text begins with "Timed out" or "Failed", while "Transaction succeeded" keeps the earlier error.
// Error changes only the last error.
TEST(StatusMemory, KeepsTheLastStatusAndTheLastFailure)
{
    TStatusMemory Memory;
    struct TStep {
        std::string Text;
        bool Caught;
        std::string Status, Error;
    };
    for (const TStep& Step : {TStep{"Modbus Open (/dev/pts/3, Modbus RTU, address 3)", false,
                                    "Modbus Open (/dev/pts/3, Modbus RTU, address 3)", ""},
                              TStep{"Timed out (reply frame is corrupted)", false, "Timed out (reply frame is corrupted)",
                                    "Timed out (reply frame is corrupted)"},
                              TStep{"Transaction succeeded", false, "Transaction succeeded",
                                    "Timed out (reply frame is corrupted)"},
                              TStep{"Failed (server returned exception reply): Illegal data address", false,
                                    "Failed (server returned exception reply): Illegal data address",
                                    "Failed (server returned exception reply): Illegal data address"},
                              TStep{"Could not open serial port", true,
                                    "Failed (server returned exception reply): Illegal data address",
                                    "Could not open serial port"}}) {
        // Caught steps go through Error, the rest through Status, in the order listed, so each
        // expectation depends on the steps before it.
        if (Step.Caught)
            Memory.Error(Step.Text);
        else
            Memory.Status(Step.Text);
        EXPECT_EQ(Memory.LastStatus(), Step.Status) << Step.Text;
        EXPECT_EQ(Memory.LastError(), Step.Error) << Step.Text;
    }
}

}  // namespace
}  // namespace zelvo
