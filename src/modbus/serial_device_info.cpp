#include "modbus/serial_device_info_p.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace rezidiz {

namespace {
// Device numbers of Unix98 pseudo-terminals: slaves use majors 136-143, and
// masters are clones of /dev/ptmx (5, 2).
constexpr unsigned PtySlaveMajorFirst = 136;
constexpr unsigned PtySlaveMajorLast = 143;
// Legacy serial ports ttyS0... are major 4 from minor 64 on (below are the
// virtual consoles).
constexpr unsigned LegacySerialMajor = 4;
constexpr unsigned LegacySerialMinorFirst = 64;

bool CharacterDevice(int Fd, dev_t& Device)
{
    struct stat st {};
    if (::fstat(Fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    Device = st.st_rdev;
    return true;
}
}  // namespace

bool IsPseudoTerminal(int Fd)
{
    dev_t device = 0;
    if (!CharacterDevice(Fd, device))
        return false;
    const unsigned maj = major(device);
    if (maj >= PtySlaveMajorFirst && maj <= PtySlaveMajorLast)
        return true;
    // Only a master answers with its pty number.
    unsigned int ptyNumber = 0;
    return ::ioctl(Fd, TIOCGPTN, &ptyNumber) == 0;
}

bool IsPortlessLegacyPort(int Fd)
{
    dev_t device = 0;
    if (!CharacterDevice(Fd, device) || major(device) != LegacySerialMajor ||
        minor(device) < LegacySerialMinorFirst)
        return false;
    serial_struct info {};
    return ::ioctl(Fd, TIOCGSERIAL, &info) == 0 && info.type == PORT_UNKNOWN;
}

}  // namespace rezidiz
