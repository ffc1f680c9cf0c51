/*
 * Checks the fixed list of serial device paths that may be probed, and the probe that keeps only
 * those paths that open as a terminal which no one else holds open, leaving plain files untouched.
 */
#include "device/com_port_probe.h"

#include "modbus/posix_serial_port.h"
#include "support/pty_pair.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

TEST(ComPortProbe, CandidatesCoverTheUsualSerialDevices)
{
    const std::vector<std::string> Candidates = ComPortCandidates();
    // The list holds 32 each of ttyS, ttyUSB and ttyACM, then ttyAMA0 to ttyAMA3: 32 + 32 + 32 + 4
    // = 100.
    ASSERT_EQ(Candidates.size(), 100u);
    EXPECT_EQ(Candidates[0], "/dev/ttyS0");
    EXPECT_EQ(Candidates[31], "/dev/ttyS31");
    EXPECT_EQ(Candidates[32], "/dev/ttyUSB0");
    EXPECT_EQ(Candidates[64], "/dev/ttyACM0");
    EXPECT_EQ(Candidates[96], "/dev/ttyAMA0");
    EXPECT_EQ(Candidates[99], "/dev/ttyAMA3");
}

TEST(ComPortProbe, FindsOnlyTerminalsNobodyHolds)
{
    testsupport::TPtyPair Free;
    testsupport::TPtyPair Held;
    std::error_code Error;
    // Holder keeps Held's terminal open for the whole test, so the probe must report it as taken.
    const auto Holder = rezidiz::TPosixSerialPort::Open(Held.SlavePath(), Error);
    ASSERT_TRUE(Holder) << Error.message();
    TTempDir Dir;
    WriteTextFile(Dir.File("plain"), "");

    // The input mixes a plain file, a held terminal, a missing path and a free terminal; only the
    // free terminal may come back.
    const std::vector<std::string> Found = ProbeComPortPaths(
        {Dir.File("plain"), Held.SlavePath(), Dir.File("missing"), Free.SlavePath()});
    EXPECT_EQ(Found, std::vector<std::string>{Free.SlavePath()});
    // Probing leaves the plain file as it was and the free port free.
    EXPECT_EQ(ReadTextFile(Dir.File("plain")), "");
    EXPECT_TRUE(rezidiz::TPosixSerialPort::Open(Free.SlavePath(), Error)) << Error.message();
}

}  // namespace
}  // namespace zelvo
