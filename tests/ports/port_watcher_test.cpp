// The port watcher over a port source the test controls: order, by-id names,
// holders from a /proc of the test's making, descriptions; and that listing
// opens no device node, with the test source and with the machine's.

#include "ports/port_holders.h"
#include "ports/port_identity.h"
#include "ports/port_watcher.h"

#include "support/pty_pair.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

namespace zelvo {
namespace {

namespace fs = std::filesystem;

// A port source that hands back a fixed list, so the watcher's sorting, merging and enrichment can
// be checked without the machine's devices. Ports returns FPorts as given on every call,
// duplicates included.
class TListedPorts : public TPortSource {
public:
    explicit TListedPorts(TSerialPortInfos Ports) : FPorts(std::move(Ports)) {}
    TSerialPortInfos Ports() override { return FPorts; }

private:
    TSerialPortInfos FPorts;
};

// Builds a port at Path with every descriptive field filled. Cases can then clear one field at a
// time from a full report. The Twin case in the identity test differs from it only by serial and
// by UsbPath "1-1.2".
TSerialPortInfo Ftdi(const std::string& Path)
{
    TSerialPortInfo Port(Path);
    Port.Driver = "ftdi_sio";
    Port.Vid = "0403";
    Port.Pid = "6001";
    Port.Manufacturer = "FTDI";
    Port.Product = "FT232R USB UART";
    Port.Serial = "A10K3XYZ";
    Port.UsbPath = "1-1.2";
    return Port;
}

// The expected texts trace DescribePort's choices. It starts from the base name of the path. Then
// come a dash, the maker and the product, then the serial in parentheses when there is one. A
// maker already at the start of the product is not repeated. With only vid and pid it falls back
// to "USB vid:pid". An absent port gets "(not present)" and no details at all.
TEST(DescribePort, NamesWhatIsKnown)
{
    TSerialPortInfo Bare("/dev/ttyS0");
    TSerialPortInfo NoSerial = Ftdi("/dev/ttyUSB1");
    NoSerial.Serial.clear();
    TSerialPortInfo MakerInProduct = Ftdi("/dev/ttyACM0");
    MakerInProduct.Manufacturer = "Silicon Labs";
    MakerInProduct.Product = "Silicon Labs CP2102 USB to UART";
    MakerInProduct.Serial.clear();
    TSerialPortInfo OnlyIds("/dev/ttyUSB2");
    OnlyIds.Vid = "1a86";
    OnlyIds.Pid = "7523";
    TSerialPortInfo Absent = Ftdi("/dev/ttyUSB0");
    Absent.Present = false;
    const std::pair<TSerialPortInfo, std::string> Cases[] = {
        {Ftdi("/dev/ttyUSB0"), "ttyUSB0 \u2014 FTDI FT232R USB UART (A10K3XYZ)"},
        {Bare, "ttyS0"},
        {NoSerial, "ttyUSB1 \u2014 FTDI FT232R USB UART"},
        {MakerInProduct, "ttyACM0 \u2014 Silicon Labs CP2102 USB to UART"},
        {OnlyIds, "ttyUSB2 \u2014 USB 1a86:7523"},
        {Absent, "ttyUSB0 (not present)"},
    };
    for (const auto& [Port, Text] : Cases)
        EXPECT_EQ(DescribePort(Port), Text);
    // Holders are joined in the order given as "program (pid N)" with ", " between them; pid 1234
    // before 77 shows no sorting by pid.
    EXPECT_EQ(HoldersText({{1234, "minicom"}, {77, "screen"}}), "minicom (pid 1234), screen (pid 77)");
}

// The source reports four entries, ttyUSB2 twice and out of order. The watcher must sort names
// with numbers compared as numbers: ttyUSB2 before ttyUSB10, though plain string order puts
// ttyUSB10 first. It must also keep one entry per path, read the by-id links from the test's
// directory and read holders from the test's /proc.
TEST(PortWatcher, ListsInNameOrderWithByIdNamesAndHolders)
{
    TTempDir Dir;
    const fs::path Dev = Dir.Path() / "dev";
    const fs::path ById = Dir.Path() / "by-id";
    const fs::path Proc = Dir.Path() / "proc";
    fs::create_directories(Dev);
    for (const char* Name : {"ttyUSB10", "ttyUSB2", "ttyS1"})
        WriteTextFile((Dev / Name).string(), "");  // stand-ins for device nodes
    fs::create_directories(ById);
    // The watcher matches a by-id link to a port by the link's target, so only ttyUSB2 gets this
    // name.
    fs::create_symlink(Dev / "ttyUSB2", ById / "usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");
    // A link whose target does not exist must not stop the listing or attach to any port.
    fs::create_symlink(Dev / "gone", ById / "usb-dangling");
    // Two processes; one of them has ttyUSB10 open.
    fs::create_directories(Proc / "1234" / "fd");
    WriteTextFile((Proc / "1234" / "comm").string(), "minicom\n");
    // Holders are found by an fd link whose target equals the port path. The comm text's trailing
    // newline must be dropped to give "minicom".
    fs::create_symlink(Dev / "ttyUSB10", Proc / "1234" / "fd" / "3");
    fs::create_directories(Proc / "99" / "fd");
    WriteTextFile((Proc / "99" / "comm").string(), "bash\n");
    // Process 99 holds only a file the source never lists, so it must not show up as a holder.
    fs::create_symlink("/dev/null", Proc / "99" / "fd" / "0");
    fs::create_directories(Proc / "self" / "fd");  // not a process number

    // The second argument points the watcher at the test's by-id directory and its own /proc root
    // instead of the machine's.
    TPortWatcher Watcher(std::make_unique<TListedPorts>(TSerialPortInfos{
                             (Dev / "ttyUSB10").string(), Ftdi((Dev / "ttyUSB2").string()),
                             (Dev / "ttyS1").string(), (Dev / "ttyUSB2").string()}),
                         {ById.string(), Proc.string()});
    const TSerialPortInfos Ports = Watcher.Ports();
    // Three, not four: the second report of ttyUSB2 is merged away.
    ASSERT_EQ(Ports.size(), 3u);
    EXPECT_EQ(Ports[0].Path, (Dev / "ttyS1").string());
    EXPECT_EQ(Ports[1].Path, (Dev / "ttyUSB2").string());
    EXPECT_EQ(Ports[2].Path, (Dev / "ttyUSB10").string());
    EXPECT_EQ(Ports[1].Serial, "A10K3XYZ");  // the first report of a port is kept
    EXPECT_EQ(Ports[1].ById, (ById / "usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0").string());
    // A port without a link gets an empty ById rather than a guess.
    EXPECT_EQ(Ports[0].ById, "");
    ASSERT_EQ(Ports[2].HeldBy.size(), 1u);
    EXPECT_EQ(Ports[2].HeldBy[0].Pid, 1234);
    EXPECT_EQ(Ports[2].HeldBy[0].Program, "minicom");
    EXPECT_TRUE(Ports[0].HeldBy.empty());
    // A watcher over TListedPorts gives no descriptor to wait on and has no pending change to
    // report.
    EXPECT_EQ(Watcher.ChangeFd(), -1);
    EXPECT_FALSE(Watcher.TakeChanges());
}

// A forked child opens the pty slave as its stdin and execs sleep. The parent then polls
// FindPortHolders every 10 ms, up to 200 times (about 2 s), because the child's open happens at an
// unknown moment after fork. The child is killed and reaped before the asserts, so a failing
// assert leaves no process behind.
TEST(PortHolders, FindsAnotherProcessHoldingARealPty)
{
    testsupport::TPtyPair Line;
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    // _exit(127) is reached only if execlp fails. Unlike exit, _exit skips the atexit handlers the
    // child copied from the test process.
    if (Child == 0) {
        // Holds the slave as its standard input while it sleeps.
        const int Fd = ::open(Line.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        ::dup2(Fd, 0);
        ::execlp("sleep", "sleep", "5", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::vector<TPortHolder> Holders;
    for (int i = 0; i < 200 && Holders.empty(); ++i) {
        ::usleep(10000);
        Holders = FindPortHolders(Line.SlavePath());
    }
    ::kill(Child, SIGTERM);
    ::waitpid(Child, nullptr, 0);
    ASSERT_EQ(Holders.size(), 1u);  // this process, which holds it too, is left out
    EXPECT_EQ(Holders[0].Pid, Child);
    EXPECT_EQ(Holders[0].Program, "sleep");
}

// Reports every open of the watched files.
class TOpenDetector {
public:
    // IN_NONBLOCK makes Opened return at once when no event is queued, instead of hanging the
    // test.
    TOpenDetector() : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~TOpenDetector() { ::close(FFd); }
    // An ASSERT inside this void helper ends only Watch, not the calling test.
    void Watch(const std::string& Path) { ASSERT_GE(::inotify_add_watch(FFd, Path.c_str(), IN_OPEN), 0) << Path; }
    bool Opened()
    {
        // read returns -1 with EAGAIN when nothing is queued, which counts as no open. A
        // successful read drains up to 4096 bytes of events, so a later call reports only newer
        // opens.
        alignas(inotify_event) char Buffer[4096];
        return ::read(FFd, Buffer, sizeof Buffer) > 0;
    }

private:
    int FFd;
};

// Listing must resolve by-id names and enumerate the machine's ports without opening a device
// node. Any open would show as an inotify IN_OPEN event on the watched paths.
TEST(PortWatcher, ListingOpensNoDeviceNode)
{
    testsupport::TPtyPair Line;
    TTempDir Dir;
    fs::create_symlink(Line.SlavePath(), Dir.Path() / "usb-Test_Adapter-if00");
    TOpenDetector Detector;
    Detector.Watch(Line.SlavePath());

    // Only a by-id directory is passed here; the slave was already watched, so this Ports call is
    // checked too.
    TPortWatcher Test(std::make_unique<TListedPorts>(TSerialPortInfos{Line.SlavePath()}), {Dir.Path().string()});
    ASSERT_EQ(Test.Ports().at(0).ById, (Dir.Path() / "usb-Test_Adapter-if00").string());
    // The machine's own ports, through libudev.
    const TSerialPortInfos Machine = ListMachinePorts();
    // The machine's paths are known only after one listing, so only the second ListMachinePorts
    // call is observed for them.
    for (const TSerialPortInfo& Port : Machine)
        Detector.Watch(Port.Path);
    ListMachinePorts();
    EXPECT_FALSE(Detector.Opened());

    // The detector does see an open.
    testsupport::TPtyPair Unused;
    // Opening the slave directly must raise an event; this proves the false result above comes
    // from no opens, not from a dead detector.
    rezidiz::TUniqueFd Fd(::open(Line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    EXPECT_TRUE(Detector.Opened());
}

// The cases trace FindIdentity's order. A by-id link that resolves wins, even to a path absent
// from Now. Otherwise the serial decides, but only with the same vid:pid. Without a serial,
// vid:pid must match on the same USB path. An empty identity finds nothing.
TEST(PortIdentity, FindsTheAdapterUnderItsNewName)
{
    TTempDir Dir;
    testsupport::TPtyPair Line;
    const std::string Link = (Dir.Path() / "usb-FTDI_X-if00").string();
    fs::create_symlink(Line.SlavePath(), Link);

    TSerialPortInfo Moved = Ftdi("/dev/ttyUSB3");
    // Twin shares Moved's vid:pid, so its case can only reach ttyUSB5 through UsbPath "1-1.3".
    TSerialPortInfo Twin = Ftdi("/dev/ttyUSB4");  // the same model, no serial number, another USB port
    Twin.Serial.clear();
    Twin.UsbPath = "1-1.3";
    TSerialPortInfo TwinMoved = Twin;
    TwinMoved.Path = "/dev/ttyUSB5";
    const TSerialPortInfos Now{Moved, TwinMoved};

    // From the cases, a TPortIdentity is built as by-id link, serial, "vid:pid", USB path.
    struct TCase {
        TPortIdentity Identity;
        std::string Found;
    };
    const TCase Cases[] = {
        {{Link, "", "", ""}, Line.SlavePath()},                              // by-id first
        {{(Dir.Path() / "gone").string(), "A10K3XYZ", "0403:6001", ""}, "/dev/ttyUSB3"},  // else the serial
        {{"", "A10K3XYZ", "1a86:7523", ""}, ""},                              // same serial, other maker
        {IdentityOf(Twin), "/dev/ttyUSB5"},                                   // vid:pid on its USB port
        {{"", "", "0403:6001", "2-1"}, ""},                                   // nothing on that USB port
        {{}, ""},
    };
    // The message adds ById and Serial so a failing case can be told apart from the others.
    for (const TCase& Case : Cases)
        EXPECT_EQ(FindIdentity(Case.Identity, Now), Case.Found) << Case.Identity.ById << Case.Identity.Serial;
}

}  // namespace
}  // namespace zelvo
