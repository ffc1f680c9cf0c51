// Listing the serial ports the kernel knows, from a sysfs tree made for the test.

#include "modbus/serial_ports.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A stand-in for /sys/class/tty: each entry a folder, with a `device` link
// when hardware stands behind it and a `type` file for serial-core ports.
class TFakeSysClassTty {
public:
    TFakeSysClassTty() : FRoot(fs::temp_directory_path() / ("h5-sysfs-" + std::to_string(::getpid())))
    {
        fs::create_directories(FRoot / "devices" / "uart");
    }
    ~TFakeSysClassTty() { fs::remove_all(FRoot); }

    void Add(const std::string& Name, bool WithDevice, int Type = -1) const
    {
        const fs::path entry = FRoot / "class" / Name;
        fs::create_directories(entry);
        if (WithDevice)
            fs::create_directory_symlink(FRoot / "devices" / "uart", entry / "device");
        if (Type >= 0)
            std::ofstream(entry / "type") << Type << "\n";
    }
    std::string ClassDir() const { return (FRoot / "class").string(); }

private:
    fs::path FRoot;
};

}  // namespace

TEST(EnumerateSerialPorts, ListsDeviceBackedPortsInNaturalOrder)
{
    TFakeSysClassTty sys;
    sys.Add("tty0", false);
    sys.Add("console", false);
    sys.Add("ptmx", false);
    sys.Add("ttyS0", true, 4);
    sys.Add("ttyS1", true, 0);   // legacy name without a UART
    sys.Add("ttyS10", true, 4);
    sys.Add("ttyS2", true, 4);
    sys.Add("ttyS3", true);      // type unreadable and no device to ask: listed
    sys.Add("ttyUSB0", true);
    sys.Add("ttyACM0", true, 0);  // unknown type only counts for ttyS
    std::vector<std::string> ports{"stale entry"};
    rezidiz::EnumerateSerialPorts(ports, sys.ClassDir(), "/devroot");
    const std::vector<std::string> expected{"/devroot/ttyACM0", "/devroot/ttyS0", "/devroot/ttyS2",
                                            "/devroot/ttyS3", "/devroot/ttyS10", "/devroot/ttyUSB0"};
    EXPECT_EQ(ports, expected);
}

TEST(EnumerateSerialPorts, UnreadableFolderGivesAnEmptyList)
{
    std::vector<std::string> ports{"stale entry"};
    rezidiz::EnumerateSerialPorts(ports, "/nonexistent/h5/class/tty", "/dev");
    EXPECT_TRUE(ports.empty());
}

TEST(EnumerateSerialPorts, ThisMachineListsNoConsolesOrPseudoTerminals)
{
    std::vector<std::string> ports;
    rezidiz::EnumerateSerialPorts(ports);
    for (const std::string& port : ports) {
        EXPECT_EQ(port.rfind("/dev/tty", 0), 0u) << port;
        EXPECT_NE(port, "/dev/tty0");
        EXPECT_NE(port, "/dev/ptmx");
        EXPECT_NE(port, "/dev/console");
    }
}
