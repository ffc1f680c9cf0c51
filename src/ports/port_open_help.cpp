/*
 * Turns a failed serial-port open into advice. OpenExplained adds ExplainOpenFailure's text, which
 * depends on the error: the holders for a busy port, the permission help for a denial, else the
 * system's reason. For a denial, PermissionFactsOf first gathers either a folder on the way that
 * cannot be entered, or the node's group, mode and the user's membership. PermissionHelp turns
 * those facts into a single piece of advice.
 */
#include "ports/port_open_help.h"

#include "modbus/connection.h"
#include "modbus/errors.h"
#include "modbus/posix_serial_port.h"
#include "ports/port_holders.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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
    // When the buffer is short, getgrouplist returns -1 and sets Count to the size it needs, so
    // the loop grows the buffer and retries; on success Count is how many it filled.
    int Count = 64;
    std::vector<gid_t> Groups(Count);
    while (::getgrouplist(User.pw_name, User.pw_gid, Groups.data(), &Count) < 0)
        Groups.resize(Count);
    return std::find(Groups.begin(), Groups.begin() + Count, Gid) != Groups.begin() + Count;
}

std::string UserName(uid_t Uid)
{
    const passwd* User = ::getpwuid(Uid);
    return User ? User->pw_name : std::to_string(Uid);
}

// The first folder on the way to Path that this process may not enter,
// following symbolic links (a by-id or socat link in a closed folder, or one
// pointing into one); empty when there is none.
std::string DeniedFolderOf(const std::string& Path, int Links = 0)
{
    // At most 16 links are followed, so a loop of links ends with no answer instead of endless
    // recursion.
    constexpr int MostLinks = 16;
    if (Path.empty() || Links > MostLinks)
        return {};
    // Checks every folder prefix but the root with the effective ids: /dev/serial/by-id/x tries
    // /dev, /dev/serial and /dev/serial/by-id. Only EACCES counts.
    for (size_t Slash = Path.find('/', 1); Slash != std::string::npos; Slash = Path.find('/', Slash + 1)) {
        const std::string Folder = Path.substr(0, Slash);
        if (::faccessat(AT_FDCWD, Folder.c_str(), X_OK, AT_EACCESS) != 0 && errno == EACCES)
            return Folder;
    }
    struct stat Entry {};
    if (::lstat(Path.c_str(), &Entry) != 0 || !S_ISLNK(Entry.st_mode))
        return {};
    std::string Target(PATH_MAX, '\0');
    const ssize_t Length = ::readlink(Path.c_str(), Target.data(), Target.size());
    if (Length <= 0)
        return {};
    Target.resize(static_cast<size_t>(Length));
    // A relative target is taken from the link's folder: ../../ttyUSB0 in /dev/serial/by-id
    // becomes /dev/serial/by-id/../../ttyUSB0, whose folders are then checked in turn.
    if (Target.front() != '/')
        Target = Path.substr(0, Path.rfind('/') + 1) + Target;
    return DeniedFolderOf(Target, Links + 1);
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
    Facts.DeniedFolder = DeniedFolderOf(Path);
    // A closed folder is the whole answer; the node behind it cannot be examined, so its fields
    // keep their defaults.
    if (!Facts.DeniedFolder.empty()) {
        struct stat Folder {};
        if (::stat(Facts.DeniedFolder.c_str(), &Folder) == 0) {
            Facts.FolderOwner = UserName(Folder.st_uid);
            Facts.FolderGroup = GroupName(Folder.st_gid);
            char Mode[8];
            std::snprintf(Mode, sizeof Mode, "%04o", unsigned(Folder.st_mode & 07777));
            Facts.FolderMode = Mode;
        }
        return Facts;
    }
    struct stat Node {};
    // A node that cannot be examined leaves Group empty, which PermissionHelp reads as nothing
    // known.
    if (::stat(Path.c_str(), &Node) != 0)
        return Facts;
    Facts.Group = GroupName(Node.st_gid);
    Facts.GroupIsRoot = Node.st_gid == 0;
    Facts.GroupMayReadWrite = (Node.st_mode & S_IRGRP) && (Node.st_mode & S_IWGRP);
    // Session and database are asked separately: a user added to the group is listed at once but
    // gains the group only at the next login.
    Facts.SessionHas = SessionHasGroup(Node.st_gid);
    Facts.UserListed = User && DatabaseListsUser(*User, Node.st_gid);
    return Facts;
}

std::string PermissionHelp(const TPermissionFacts& Facts)
{
    const std::string& G = Facts.Group;
    const std::string& U = Facts.User;
    if (!Facts.DeniedFolder.empty()) {
        std::string Text = "The folder " + Facts.DeniedFolder + " does not let you (" + U + ") in";
        if (!Facts.FolderMode.empty())
            Text += " (owner " + Facts.FolderOwner + ", group " + Facts.FolderGroup + ", mode " + Facts.FolderMode + ")";
        return Text + ", so the device behind it cannot be reached. Open the device by its path under /dev, or ask "
                      "the administrator to let you into the folder.";
    }
    // Nothing known of the node: no group to blame.
    if (G.empty())
        return "The device node could not be examined as you (" + U +
               "), so what denies access is unknown. Ask the administrator.";
    // Checks go from the node out to the user: a root-owned node, or a mode closed to the group,
    // needs the administrator before membership matters.
    if (Facts.GroupIsRoot)
        return "The device belongs to the group root, so only root may open it. Ask the administrator for a udev "
               "rule that gives it to a group such as dialout.";
    if (!Facts.GroupMayReadWrite)
        return "The device belongs to the group " + G +
               ", but its mode does not let the group read and write it. Ask the administrator for a udev rule "
               "that does.";
    // The user is already in the group and the mode allows it, so the refusal comes from something
    // these facts do not cover.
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
        // Holders come from /proc; an empty list, such as another user's process seen without
        // root, gives the plain text.
        const std::vector<TPortHolder> Holders = FindPortHolders(Path);
        return Path + ": " + (Holders.empty() ? "in use by another program" : "in use by " + HoldersText(Holders));
    }
    // EACCES and EPERM both get the permission help below the system's message.
    if (Error == std::errc::permission_denied || Error == std::errc::operation_not_permitted)
        return Path + ": " + Error.message() + "\n" + PermissionHelp(PermissionFactsOf(Path));
    return Path + ": " + Reason(Error);
}

void OpenExplained(rezidiz::TModbusConnection& Connection)
{
    try {
        Connection.Open();
    } catch (const rezidiz::ERezIdizError& E) {
        // Only the could-not-open error is explained, and not when HookExistingPort is true; any
        // other error is rethrown as it was.
        if (std::string_view(E.what()) != rezidiz::msg::CouldNotOpenPort || Connection.HookExistingPort())
            throw;
        throw rezidiz::ERezIdizError(std::string(E.what()) + "\n" +
                                     ExplainOpenFailure(Connection.Port(), Connection.LastOpenError()));
    }
}

}  // namespace zelvo
