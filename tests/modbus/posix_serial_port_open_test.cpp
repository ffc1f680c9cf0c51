// Opening, hooking and configuring the POSIX serial port on real pseudo-terminals.

#include <dirent.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "modbus/posix_serial_port.h"
#include "support/can_open_port.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"

using rezidiz::TPosixSerialPort;
using rezidiz::TSerialLineSettings;
using testsupport::TPtyPair;

namespace {

std::unique_ptr<TPosixSerialPort> OpenPort(const std::string& Path)
{
    std::error_code error;
    auto port = TPosixSerialPort::Open(Path, error);
    EXPECT_TRUE(port) << Path << ": " << error.message();
    EXPECT_FALSE(error);
    return port;
}

// Counts the entries of /proc/self/fd. The iterator's own open directory is among them, but it is
// counted alike on every call, so a before-and-after comparison still shows descriptors left open
// in between.
int OpenDescriptorCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A plain file with known content, in a folder of the test's own.
class TTempFile {
public:
    // The known content lets a test check afterwards that a refused Open neither truncated nor
    // wrote to an ordinary file.
    TTempFile() { zelvo::WriteTextFile(Path(), "keep"); }
    std::string Path() const { return FDir.File("port"); }
    std::string Folder() const { return FDir.Path().string(); }
    std::string Content() const { return zelvo::ReadTextFile(Path()); }

private:
    zelvo::TTempDir FDir;
};

}  // namespace

// A name without a slash is looked up under /dev, an absolute path is kept as given, and a
// relative path that contains a slash is also kept unchanged rather than being placed under /dev.
TEST(PosixSerialPortOpen, BareNameMeansDevFolder)
{
    EXPECT_EQ(TPosixSerialPort::DevicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(TPosixSerialPort::DevicePath("/dev/ttyACM1"), "/dev/ttyACM1");
    EXPECT_EQ(TPosixSerialPort::DevicePath("serial/by-id/x"), "serial/by-id/x");
}

TEST(PosixSerialPortOpen, RefusesWhatIsNoTerminal)
{
    TTempFile file;
    // Covers a missing absolute path, a bare name that maps to a missing /dev entry, an ordinary
    // file, a directory and the empty string; each must give a null port and a set error.
    const std::string refused[] = {"/nonexistent/h5-port", "h5-no-such-port", file.Path(), file.Folder(), ""};
    for (const std::string& path : refused) {
        std::error_code error;
        EXPECT_EQ(TPosixSerialPort::Open(path, error), nullptr) << path;
        EXPECT_TRUE(error) << path;
    }
    EXPECT_EQ(file.Content(), "keep");
}

// The first port lives only in the inner scope, so the checks after the brace show that destroying
// it releases the claim on the line. While it is alive, both a second Open and an independent open
// attempt fail with device_or_resource_busy.
TEST(PosixSerialPortOpen, IsExclusiveEvenForRoot)
{
    TPtyPair pty;
    {
        auto first = OpenPort(pty.SlavePath());
        std::error_code error;
        EXPECT_EQ(TPosixSerialPort::Open(pty.SlavePath(), error), nullptr);
        EXPECT_EQ(error, std::errc::device_or_resource_busy);
        EXPECT_FALSE(testsupport::CanOpenPort(pty.SlavePath()));
    }
    // Free again once the first user has gone.
    EXPECT_TRUE(testsupport::CanOpenPort(pty.SlavePath()));
    EXPECT_TRUE(OpenPort(pty.SlavePath()));
}

// SlaveHasInput confirms the three bytes are already queued on the slave before Open. A read that
// then returns 0 within its 50 ms receive limit shows that Open dropped them, and that they did
// not simply arrive late.
TEST(PosixSerialPortOpen, DiscardsInputQueuedBeforeOpening)
{
    TPtyPair pty;
    pty.Write({0x01, 0x02, 0x03});
    ASSERT_TRUE(pty.SlaveHasInput(std::chrono::seconds(2)));
    auto port = OpenPort(pty.SlavePath());
    ASSERT_TRUE(port);
    ASSERT_FALSE(port->SetTimeouts({20, 50, 100}));
    uint8_t buffer[8];
    EXPECT_EQ(port->Read(buffer, sizeof buffer), 0);
}

// Hook adopts a descriptor the caller still owns. The F_GETFL comparison after the port is
// destroyed fails if the port closed the descriptor, or if it left file-status flags such as
// non-blocking mode changed.
TEST(PosixSerialPortOpen, HookedDescriptorStaysOpenAndKeepsItsFlags)
{
    TPtyPair pty;
    const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int flags = ::fcntl(fd, F_GETFL);
    {
        std::error_code error;
        auto port = TPosixSerialPort::Hook(fd, error);
        ASSERT_TRUE(port) << error.message();
        EXPECT_TRUE(port->Hooked());
        EXPECT_EQ(port->Handle(), fd);
        ASSERT_FALSE(port->Configure({}));
        ASSERT_FALSE(port->SetTimeouts({20, 200, 200}));
        pty.Write({0x11, 0x22});
        uint8_t buffer[4];
        EXPECT_EQ(port->Read(buffer, sizeof buffer), 2);
    }
    EXPECT_EQ(::fcntl(fd, F_GETFL), flags) << "descriptor closed or its flags changed";
    ::close(fd);
}

TEST(PosixSerialPortOpen, HookedMasterServesTheLine)
{
    // Tests may give the connection the master side while a peer opens the slave.
    TPtyPair pty;
    std::error_code error;
    // Here the port drives the master side, configured for 7 data bits. The three bytes written on
    // the slave must come through on it.
    auto port = TPosixSerialPort::Hook(pty.Master(), error);
    ASSERT_TRUE(port) << error.message();
    TSerialLineSettings ascii;
    ascii.DataBits = rezidiz::db7;
    EXPECT_FALSE(port->Configure(ascii));
    ASSERT_FALSE(port->SetTimeouts({20, 500, 500}));
    testsupport::WriteAll(pty.Slave(), {':', '0', '1'});
    uint8_t buffer[4];
    EXPECT_EQ(port->Read(buffer, sizeof buffer), 3);
}

TEST(PosixSerialPortOpen, HookRefusesInvalidAndNonTerminalDescriptors)
{
    TTempFile file;
    const int fileFd = ::open(file.Path().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fileFd, 0);
    for (int fd : {-1, fileFd}) {
        std::error_code error;
        EXPECT_EQ(TPosixSerialPort::Hook(fd, error), nullptr) << fd;
        EXPECT_TRUE(error) << fd;
    }
    // F_GETFD returns a negative value for a closed descriptor, so this shows that Hook did not
    // close a descriptor it refused.
    EXPECT_GE(::fcntl(fileFd, F_GETFD), 0) << "a refused descriptor must stay open";
    ::close(fileFd);
}

// Each of the 50 rounds runs one successful open and purge, one busy refusal and one
// not-a-terminal refusal. A single descriptor leaked on any of these paths would leave the final
// count 50 or more above the starting one.
TEST(PosixSerialPortOpen, LeaksNoDescriptorOverManyCycles)
{
    TPtyPair pty;
    TTempFile file;
    const int before = OpenDescriptorCount();
    for (int i = 0; i < 50; ++i) {
        std::error_code error;
        auto port = TPosixSerialPort::Open(pty.SlavePath(), error);
        ASSERT_TRUE(port) << error.message();
        ASSERT_FALSE(port->Configure({}));
        port->Purge(true, true);
        EXPECT_EQ(TPosixSerialPort::Open(pty.SlavePath(), error), nullptr);  // busy
        EXPECT_EQ(TPosixSerialPort::Open(file.Path(), error), nullptr);       // no terminal
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

namespace {

struct TLineCase {
    const char* Name;
    TSerialLineSettings Settings;
};

// Rates of 14400, 256000 and 12345 are not in the common standard list, yet the pseudo-terminal
// must still accept them.
const TLineCase AcceptedOnPty[] = {
    {"Rtu9600_8N1", {9600, rezidiz::db8, rezidiz::psNone, rezidiz::sb1, rezidiz::fcNone, true, true}},
    {"Ascii9600_7E1", {9600, rezidiz::db7, rezidiz::psEven, rezidiz::sb1, rezidiz::fcNone, true, true}},
    {"Odd_2Stop", {19200, rezidiz::db8, rezidiz::psOdd, rezidiz::sb2, rezidiz::fcNone, false, false}},
    {"RtsCts", {115200, rezidiz::db8, rezidiz::psEven, rezidiz::sb1, rezidiz::fcRtsCts, true, true}},
    {"RtsToggle", {38400, rezidiz::db8, rezidiz::psNone, rezidiz::sb1, rezidiz::fcRtsToggle, true, true}},
    {"Rate14400", {14400, rezidiz::db8, rezidiz::psEven, rezidiz::sb1, rezidiz::fcNone, true, true}},
    {"Rate256000", {256000, rezidiz::db8, rezidiz::psEven, rezidiz::sb1, rezidiz::fcNone, true, true}},
    {"Custom12345", {12345, rezidiz::db8, rezidiz::psNone, rezidiz::sb1, rezidiz::fcNone, true, true}},
};

class PosixSerialPortLine : public testing::TestWithParam<TLineCase> {};

}  // namespace

// Each table row is applied to a fresh pseudo-terminal, and the test checks the raw flags the port
// leaves behind.
TEST_P(PosixSerialPortLine, PseudoTerminalTakesItInRawMode)
{
    TPtyPair pty;
    auto port = OpenPort(pty.SlavePath());
    ASSERT_TRUE(port);
    // Start from a cooked line, so that raw mode is shown to be ours.
    termios tio {};
    ASSERT_EQ(::tcgetattr(port->Handle(), &tio), 0);
    // Turning on canonical mode, echo and CR-to-NL translation first means the checks below fail
    // unless Configure itself clears them.
    tio.c_lflag |= ICANON | ECHO;
    tio.c_iflag |= ICRNL;
    ASSERT_EQ(::tcsetattr(port->Handle(), TCSANOW, &tio), 0);

    const std::error_code error = port->Configure(GetParam().Settings);
    EXPECT_FALSE(error) << error.message();
    ASSERT_EQ(::tcgetattr(port->Handle(), &tio), 0);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_NE(tio.c_cflag & CREAD, 0u);
    // With VMIN and VTIME both zero, the terminal driver never waits on its own. All read timing
    // then comes from the port's timeouts.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    // Bytes the line discipline would otherwise swallow or translate pass.
    ASSERT_FALSE(port->SetTimeouts({20, 500, 500}));
    // Without raw mode, ICRNL would turn CR into NL, ISIG would treat 0x03 as an interrupt, IXON
    // would swallow 0x11 and 0x13 as flow control, and ICANON would treat 0x7F as erase. All six
    // bytes must arrive unchanged.
    pty.Write({'\r', 0x03, 0x11, 0x13, 0x7F, 0xFF});
    uint8_t buffer[8];
    EXPECT_EQ(port->Read(buffer, sizeof buffer), 6);
    EXPECT_EQ(buffer[0], '\r');
}

INSTANTIATE_TEST_SUITE_P(Table, PosixSerialPortLine, testing::ValuesIn(AcceptedOnPty),
                         [](const testing::TestParamInfo<TLineCase>& info) { return info.param.Name; });

// Configure returns an error_code, so a true result means the settings were refused, here for
// DTR/DSR flow control and for a baud rate of zero.
TEST(PosixSerialPortConfigure, RefusesDtrDsrAndRateZero)
{
    TPtyPair pty;
    auto port = OpenPort(pty.SlavePath());
    ASSERT_TRUE(port);
    TSerialLineSettings dtrDsr;
    dtrDsr.FlowControl = rezidiz::fcDtrDsr;
    EXPECT_TRUE(port->Configure(dtrDsr));
    TSerialLineSettings rateZero;
    rateZero.BaudRate = 0;
    EXPECT_TRUE(port->Configure(rateZero));
}

TEST(PosixSerialPortConfigure, StandardRateIsSetAsSuch)
{
    TPtyPair pty;
    auto port = OpenPort(pty.SlavePath());
    ASSERT_TRUE(port);
    TSerialLineSettings settings;
    settings.BaudRate = 9600;
    ASSERT_FALSE(port->Configure(settings));
    termios tio {};
    ASSERT_EQ(::tcgetattr(port->Handle(), &tio), 0);
    // Setting 9600 must store the B9600 constant in the termios output speed, so a standard rate
    // is set through the ordinary speed field.
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B9600));
}

// A pseudo-terminal has no modem control lines, yet setting DTR and RTS and draining output must
// all complete without throwing.
TEST(PosixSerialPortConfigure, ModemLinesOfAPseudoTerminalAreSkipped)
{
    TPtyPair pty;
    auto port = OpenPort(pty.SlavePath());
    ASSERT_TRUE(port);
    EXPECT_NO_THROW(port->SetDTR(true));
    EXPECT_NO_THROW(port->SetRTS(false));
    EXPECT_NO_THROW(port->Drain());
}
