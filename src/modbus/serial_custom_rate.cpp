#include "modbus/serial_custom_rate_p.h"

// Only the kernel's own definitions here: <termios.h> and <sys/ioctl.h>
// define the same names differently.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cerrno>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace rezidiz {

int SetCustomBaudRate(int Fd, uint32_t Rate)
{
    termios2 tio {};
    if (ioctl(Fd, TCGETS2, &tio) != 0)
        return errno;
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = Rate;
    tio.c_ospeed = Rate;
    if (ioctl(Fd, TCSETS2, &tio) != 0)
        return errno;
    return 0;
}

}  // namespace rezidiz
