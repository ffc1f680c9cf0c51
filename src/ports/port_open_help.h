#pragma once
// Texts that say why a serial port could not be opened and what to do about
// it: the path with the system's reason, the program that holds a busy port,
// and for a permission error what denies access: a folder on the way that
// the user may not enter, or the device node's group, whether the user is in
// it (in the group database and in the running session) and the command
// that makes them a member.

#include <string>
#include <system_error>

namespace rezidiz {
class TModbusConnection;
}

namespace zelvo {

// What decides the permission help; gathered from the system by
// PermissionFactsOf, or set by tests.
struct TPermissionFacts {
    std::string User;              // "alice"
    std::string Group;             // owner group of the device node, "dialout"
    bool GroupIsRoot = false;      // the node's group is root's own (gid 0)
    bool GroupMayReadWrite = true;  // the node's mode gives the group rw
    bool UserListed = false;       // the group database names the user in it
    bool SessionHas = false;       // this process runs with the group
    // A folder on the way to the node (through symbolic links) that this
    // process may not enter, with its owner, group and mode ("0700"); the
    // node's own facts are unknown then.
    std::string DeniedFolder;
    std::string FolderOwner;
    std::string FolderGroup;
    std::string FolderMode;
};

TPermissionFacts PermissionFactsOf(const std::string& Path);

// The lines after "Permission denied" that say what to do. Group advice only
// when the node's group is the cause; when the node could not be examined
// and no folder denied, what is known.
std::string PermissionHelp(const TPermissionFacts& Facts);

// "/dev/ttyUSB9: No such file or directory"; for EACCES followed by the
// permission help; for a busy port "/dev/ttyUSB0: in use by minicom (pid
// 1234)" when /proc shows who.
std::string ExplainOpenFailure(const std::string& Port, std::error_code Error);

// Opens Connection; when the link says "Could not open serial port", raises
// the same error with ExplainOpenFailure on the lines below its text.
void OpenExplained(rezidiz::TModbusConnection& Connection);

}  // namespace zelvo
