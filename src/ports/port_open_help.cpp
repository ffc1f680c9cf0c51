#include "ports/port_open_help.h"

#include "modbus/connection.h"
#include "modbus/errors.h"
#include "modbus/posix_serial_port.h"
#include "ports/port_holders.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace zelvo {

namespace {

std::string GroupName(gid_t Gid)
{
    const group* Group = ::getgrgid(Gid);
    return Group ? Group->gr_name : std::to_string(Gid);
}

bool SessionHasGroup(gid_t Gid)
{
    if (::getegid() == Gid)
        return true;
    const int Count = ::getgroups(0, nullptr);
    std::vector<gid_t> Groups(Count > 0 ? Count : 0);
    const int Got = ::getgroups(static_cast<int>(Groups.size()), Groups.data());
    return Got > 0 && std::find(Groups.begin(), Groups.begin() + Got, Gid) != Groups.begin() + Got;
}

// Through the group database (and NSS), as a new login would get them.
bool DatabaseListsUser(const passwd& User, gid_t Gid)
{
    if (User.pw_gid == Gid)
        return true;
    int Count = 64;
    std::vector<gid_t> Groups(Count);
    while (::getgrouplist(User.pw_name, User.pw_gid, Groups.data(), &Count) < 0)
        Groups.resize(Count);
    return std::find(Groups.begin(), Groups.begin() + Count, Gid) != Groups.begin() + Count;
}

std::string Reason(std::error_code Error)
{
    // The system's own words for these name a stream or an ioctl.
    if (Error == std::errc::not_a_stream || Error == std::errc::inappropriate_io_control_operation)
        return "not a serial device";
    return Error.message();
}

}  // namespace

TPermissionFacts PermissionFactsOf(const std::string& Path)
{
    TPermissionFacts Facts;
    const passwd* User = ::getpwuid(::geteuid());
    Facts.User = User ? User->pw_name : std::to_string(::geteuid());
    struct stat Node {};
    if (::stat(Path.c_str(), &Node) != 0)
        return Facts;
    Facts.Group = GroupName(Node.st_gid);
    Facts.GroupIsRoot = Node.st_gid == 0;
    Facts.GroupMayReadWrite = (Node.st_mode & S_IRGRP) && (Node.st_mode & S_IWGRP);
    Facts.SessionHas = SessionHasGroup(Node.st_gid);
    Facts.UserListed = User && DatabaseListsUser(*User, Node.st_gid);
    return Facts;
}

std::string PermissionHelp(const TPermissionFacts& Facts)
{
    const std::string& G = Facts.Group;
    const std::string& U = Facts.User;
    if (Facts.GroupIsRoot)
        return "The device belongs to the group root, so only root may open it. Ask the administrator for a udev "
               "rule that gives it to a group such as dialout.";
    if (!Facts.GroupMayReadWrite)
        return "The device belongs to the group " + G +
               ", but its mode does not let the group read and write it. Ask the administrator for a udev rule "
               "that does.";
    if (Facts.SessionHas)
        return "You (" + U + ") are in the group " + G +
               ", which may use the device; something else refuses access (an access control list or a security "
               "module).";
    if (Facts.UserListed)
        return "You (" + U + ") are a member of the group " + G +
               ", but this session started before you were added: log out and log in again (or start a shell "
               "with \"newgrp " + G + "\").";
    return "The device belongs to the group " + G + " and you (" + U +
           ") are not a member of it. Add yourself with\n  sudo usermod -aG " + G + " " + U +
           "\nthen log out and log in again.";
}

std::string ExplainOpenFailure(const std::string& Port, std::error_code Error)
{
    if (Port.empty())
        return "No serial port is selected";
    const std::string Path = rezidiz::TPosixSerialPort::DevicePath(Port);
    if (!Error)
        return Path;
    if (Error == std::errc::device_or_resource_busy) {
        const std::vector<TPortHolder> Holders = FindPortHolders(Path);
        return Path + ": " + (Holders.empty() ? "in use by another program" : "in use by " + HoldersText(Holders));
    }
    if (Error == std::errc::permission_denied || Error == std::errc::operation_not_permitted)
        return Path + ": " + Error.message() + "\n" + PermissionHelp(PermissionFactsOf(Path));
    return Path + ": " + Reason(Error);
}

void OpenExplained(rezidiz::TModbusConnection& Connection)
{
    try {
        Connection.Open();
    } catch (const rezidiz::ERezIdizError& E) {
        if (std::string_view(E.what()) != rezidiz::msg::CouldNotOpenPort || Connection.HookExistingPort())
            throw;
        throw rezidiz::ERezIdizError(std::string(E.what()) + "\n" +
                                     ExplainOpenFailure(Connection.Port(), Connection.LastOpenError()));
    }
}

}  // namespace zelvo
