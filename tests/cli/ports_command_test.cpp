// zelvo-modbus ports, and the tool's explanation of a port it may not open.

#include "cli/ports_output.h"
#include "run_tool.h"
#include "support/program_run.h"
#include "support/pty_pair.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

namespace {

using ::testing::HasSubstr;

// One bare port with only a path and one USB adapter with every field set, so both printers show a
// port with no details and one with all.
zelvo::TSerialPortInfos TwoPorts()
{
    zelvo::TSerialPortInfo Usb("/dev/ttyUSB0");
    Usb.ById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0";
    Usb.Driver = "ftdi_sio";
    Usb.Vid = "0403";
    Usb.Pid = "6001";
    Usb.Manufacturer = "FTDI";
    Usb.Product = "FT232R USB UART";
    Usb.Serial = "A10K3XYZ";
    Usb.HeldBy = {{1234, "minicom"}};
    return {zelvo::TSerialPortInfo("/dev/ttyS0"), Usb};
}

TEST(PortsCommand, PrintsEachPortWithWhatIsKnown)
{
    std::ostringstream Text;
    zelvo::cli::PrintPorts(TwoPorts(), Text);
    // The bare port shows its name alone; the adapter's line adds manufacturer, product and
    // serial, and its other details follow on indented lines.
    EXPECT_EQ(Text.str(),
              "/dev/ttyS0  ttyS0\n"
              "/dev/ttyUSB0  ttyUSB0 \u2014 FTDI FT232R USB UART (A10K3XYZ)\n"
              "  by-id: /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0\n"
              "  driver: ftdi_sio usb: 0403:6001\n"
              "  in use by minicom (pid 1234)\n");

    std::ostringstream Json;
    zelvo::cli::PrintPortsJson(TwoPorts(), Json);
    const auto List = nlohmann::json::parse(Json.str());
    ASSERT_EQ(List.size(), 2u);
    EXPECT_EQ(List[0]["path"], "/dev/ttyS0");
    // A missing by-id link comes out as null and an empty holder list as empty.
    EXPECT_TRUE(List[0]["byId"].is_null());
    EXPECT_TRUE(List[0]["heldBy"].empty());
    EXPECT_EQ(List[1]["vid"], "0403");
    EXPECT_EQ(List[1]["pid"], "6001");
    EXPECT_EQ(List[1]["serial"], "A10K3XYZ");
    EXPECT_EQ(List[1]["heldBy"][0]["program"], "minicom");
    EXPECT_EQ(List[1]["heldBy"][0]["pid"], 1234);
}

TEST(PortsCommand, ListsThisMachinesPorts)
{
    // Reads the real ports of the machine running the test, so only what every listed path must
    // satisfy is checked, not a count.
    const clitest::TToolResult Result = clitest::RunTool({"ports", "--json"});
    EXPECT_EQ(Result.ExitCode, 0);
    const auto List = nlohmann::json::parse(Result.Out);
    ASSERT_TRUE(List.is_array());
    for (const auto& Port : List) {
        // Only real ports: no consoles, virtual terminals or pseudo-terminals.
        const std::string Path = Port["path"];
        EXPECT_EQ(Path.rfind("/dev/tty", 0), 0u) << Path;
        EXPECT_EQ(Path.find("/dev/pts"), std::string::npos) << Path;
        EXPECT_NE(Path, "/dev/tty0");
        EXPECT_NE(Path, "/dev/console");
    }
}

// A real refusal by the kernel: a port the user's groups may not open.
TEST(PortPermission, TheToolExplainsARefusalToAnUnprivilegedUser)
{
    const passwd* Nobody = ::getpwnam("nobody");
    const group* Dialout = ::getgrnam("dialout");
    // Skipped unless the test runs as root with the account, group and setpriv it needs, since it
    // changes the node's owner and then runs the tool as another user.
    if (::geteuid() != 0 || !Nobody || !Dialout || !std::filesystem::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs root, the user nobody, the group dialout and setpriv to run the tool as an "
                        "unprivileged user";
    // As a serial adapter's node usually is: root's, group dialout, rw for both.
    testsupport::TPtyPair Line;
    // Root owner, group dialout and mode 0660 let only root and dialout members open the node;
    // nobody, kept to its own group, is neither.
    ASSERT_EQ(::chown(Line.SlavePath().c_str(), 0, Dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(Line.SlavePath().c_str(), 0660), 0);
    const std::string Uid = std::to_string(Nobody->pw_uid);
    const std::string Gid = std::to_string(Nobody->pw_gid);
    const testsupport::TProgramResult Result = testsupport::RunProgram(
        "/usr/bin/setpriv", {"--reuid=" + Uid, "--regid=" + Gid, "--clear-groups",
                             testsupport::BuiltProgram("src/cli/zelvo-modbus"), "device", "--port", Line.SlavePath()});
    // The refusal exits 2 and must be explained with the group, the user's name and the usermod
    // command that grants membership.
    EXPECT_EQ(Result.ExitCode, 2) << Result.Err;
    EXPECT_THAT(Result.Err, HasSubstr("Could not open serial port\n" + Line.SlavePath() + ": Permission denied\n"));
    EXPECT_THAT(Result.Err, HasSubstr("The device belongs to the group dialout and you (nobody) are not a member"));
    EXPECT_THAT(Result.Err, HasSubstr("sudo usermod -aG dialout nobody"));
}

}  // namespace
