// Why a port could not be opened, in words a user can act on: the reason with
// the path, the permission help by the facts of node, user and session, and
// the program that holds a busy port.

#include "device/zelvo_modbus.h"
#include "ports/port_open_help.h"

#include "modbus/errors.h"
#include "support/pty_pair.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zelvo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(PermissionHelp, SaysWhatToDoForEachCase)
{
    struct TCase {
        TPermissionFacts Facts;
        std::vector<std::string> Says;
        std::vector<std::string> DoesNotSay;
    };
    // Node group, whether it may read and write, user listed in the database,
    // session has the group.
    const TCase Cases[] = {
        {{"alice", "dialout", false, true, false, false, "", "", "", ""},
         {"belongs to the group dialout", "you (alice) are not a member", "sudo usermod -aG dialout alice",
          "log out and log in again"},
         {"newgrp"}},
        // Another distribution's group.
        {{"bob", "uucp", false, true, false, false, "", "", "", ""}, {"sudo usermod -aG uucp bob"}, {"dialout"}},
        // Added to the group, but the session is older than that.
        {{"alice", "dialout", false, true, true, false, "", "", "", ""},
         {"are a member of the group dialout", "log out and log in again", "newgrp dialout"},
         {"usermod"}},
        // In the group, and still refused.
        {{"alice", "dialout", false, true, true, true, "", "", "", ""}, {"access control list"}, {"usermod", "log out"}},
        {{"alice", "root", true, true, false, false, "", "", "", ""}, {"only root may open it", "udev rule"}, {"usermod"}},
        {{"alice", "dialout", false, false, true, true, "", "", "", ""}, {"its mode does not let the group", "udev rule"},
         {"usermod"}},
        // A folder on the way denies access: the node's group is not the cause.
        {{"nobody", "", false, true, false, false, "/srv/lines", "root", "root", "0700"},
         {"The folder /srv/lines does not let you (nobody) in (owner root, group root, mode 0700)", "under /dev"},
         {"usermod", "belongs to the group", "member"}},
        // Nothing known of the node: no group to blame.
        {{"nobody", "", false, true, false, false, "", "", "", ""}, {"could not be examined as you (nobody)"},
         {"usermod", "group"}},
    };
    for (const TCase& Case : Cases) {
        const std::string Text = PermissionHelp(Case.Facts);
        for (const std::string& Part : Case.Says)
            EXPECT_THAT(Text, HasSubstr(Part));
        for (const std::string& Part : Case.DoesNotSay)
            EXPECT_THAT(Text, Not(HasSubstr(Part)));
    }
}

// As an unprivileged user (root enters every folder): a link in a folder
// the user cannot enter, and a link to a device in such a folder, are
// explained by that folder; a device node of a group the user is not in by
// the group.
TEST(ExplainOpenFailure, APermissionDeniedNamesTheFolderOrTheGroupThatDenies)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const passwd* Nobody = ::getpwnam("nobody");
    ASSERT_NE(Nobody, nullptr);
    char Pattern[] = "/tmp/zelvo-permission-XXXXXX";
    ASSERT_NE(::mkdtemp(Pattern), nullptr);
    const std::string Root = Pattern;
    const std::string Closed = Root + "/closed";
    ASSERT_EQ(::chmod(Root.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Closed.c_str(), 0700), 0);
    ASSERT_EQ(::symlink("/dev/ttyS0", (Closed + "/by-id-port").c_str()), 0);
    ASSERT_EQ(::symlink((Closed + "/by-id-port").c_str(), (Root + "/socat-link").c_str()), 0);
    // A device node of its own, rw for its group only.
    const std::string Node = Root + "/node";
    ASSERT_EQ(::mknod(Node.c_str(), S_IFCHR | 0660, ::makedev(1, 3)), 0);
    ASSERT_EQ(::chown(Node.c_str(), 0, 20), 0);
    ASSERT_EQ(::chmod(Node.c_str(), 0660), 0);  // whatever the umask

    const auto ExplainedAsNobody = [&](const std::string& Path) {
        int Pipe[2];
        if (::pipe(Pipe) != 0)
            return std::string("no pipe");
        const pid_t Child = ::fork();
        if (Child == 0) {
            ::close(Pipe[0]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody->pw_gid) != 0 || ::setuid(Nobody->pw_uid) != 0)
                ::_exit(2);
            const std::string Text = ExplainOpenFailure(Path, std::make_error_code(std::errc::permission_denied));
            (void)!::write(Pipe[1], Text.data(), Text.size());
            ::_exit(0);
        }
        ::close(Pipe[1]);
        std::string Text;
        char Buffer[512];
        for (ssize_t n; (n = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;)
            Text.append(Buffer, size_t(n));
        ::close(Pipe[0]);
        ::waitpid(Child, nullptr, 0);
        return Text;
    };
    for (const std::string& Path : {Closed + "/by-id-port", Root + "/socat-link"}) {
        const std::string Text = ExplainedAsNobody(Path);
        EXPECT_THAT(Text, HasSubstr(Path + ": Permission denied\nThe folder " + Closed +
                                    " does not let you (nobody) in (owner root, group root, mode 0700)"));
        EXPECT_THAT(Text, Not(HasSubstr("usermod")));
        EXPECT_THAT(Text, Not(HasSubstr("group  ")));
    }
    const std::string NodeText = ExplainedAsNobody(Node);
    const group* Twenty = ::getgrgid(20);
    const std::string GroupName = Twenty ? Twenty->gr_name : "20";
    EXPECT_THAT(NodeText, HasSubstr("belongs to the group " + GroupName + " and you (nobody) are not a member"));
    EXPECT_THAT(NodeText, HasSubstr("sudo usermod -aG " + GroupName + " nobody"));

    std::error_code Ignored;
    std::filesystem::remove_all(Root, Ignored);
}

TEST(ExplainOpenFailure, NamesThePathAndTheReason)
{
    const std::pair<std::errc, std::string> Cases[] = {
        {std::errc::no_such_file_or_directory, "/dev/ttyUSB9: No such file or directory"},
        {std::errc::not_a_stream, "/dev/ttyUSB9: not a serial device"},
        {std::errc::inappropriate_io_control_operation, "/dev/ttyUSB9: not a serial device"},
        {std::errc::no_such_device, "/dev/ttyUSB9: No such device"},
    };
    for (const auto& [Error, Text] : Cases)
        EXPECT_EQ(ExplainOpenFailure("ttyUSB9", std::make_error_code(Error)), Text);
    EXPECT_EQ(ExplainOpenFailure("", std::make_error_code(std::errc::no_such_file_or_directory)),
              "No serial port is selected");
    EXPECT_THAT(ExplainOpenFailure("/dev/null", std::make_error_code(std::errc::permission_denied)),
                HasSubstr("/dev/null: Permission denied\nThe device belongs to the group root"));
}

// The link's text stays first; the reason follows on its own line.
TEST(ExplainOpenFailure, StartingTheDeviceOnAMissingOrBusyPort)
{
    TZelvoModbus Device(nullptr, TComPortProbe());
    try {
        Device.Start(mbpRTU, "/dev/zelvo-test-missing", 1);
        ADD_FAILURE() << "opened";
    } catch (const rezidiz::ERezIdizError& E) {
        EXPECT_STREQ(E.what(), "Could not open serial port\n/dev/zelvo-test-missing: No such file or directory");
    }

    testsupport::TPtyPair Line;
    int Ready[2];
    ASSERT_EQ(::pipe(Ready), 0);
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        // Another program holding the port the way serial programs do.
        const int Fd = ::open(Line.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        ::flock(Fd, LOCK_EX | LOCK_NB);
        ::dup2(Fd, 0);
        ::write(Ready[1], "x", 1);
        ::execlp("sleep", "sleep", "5", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(Ready[1]);
    char Byte = 0;
    ASSERT_EQ(::read(Ready[0], &Byte, 1), 1);
    ::close(Ready[0]);
    std::string Message;
    for (int i = 0; i < 100 && Message.find("sleep") == std::string::npos; ++i) {
        ::usleep(10000);  // until exec has renamed the child
        try {
            Device.Start(mbpRTU, Line.SlavePath(), 1);
            Device.Close();
        } catch (const rezidiz::ERezIdizError& E) {
            Message = E.what();
        }
    }
    ::kill(Child, SIGTERM);
    ::waitpid(Child, nullptr, 0);
    EXPECT_EQ(Message, "Could not open serial port\n" + Line.SlavePath() + ": in use by sleep (pid " +
                           std::to_string(Child) + ")");
}

}  // namespace
}  // namespace zelvo
