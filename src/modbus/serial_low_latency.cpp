/*
 * Tries two independent ways of cutting the receive delay and merges their outcomes into one
 * message. The first is the driver flag through TIOCGSERIAL and TIOCSSERIAL; the second is the
 * adapter's sysfs latency timer, found from the tty name.
 */
#include "modbus/serial_low_latency_p.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <system_error>

namespace rezidiz {

namespace {

std::string ErrorText(int Error) { return std::generic_category().message(Error); }

// The latency timer of the adapter behind Fd, or "" when it has none.
std::string LatencyTimerPath(int Fd)
{
    char name[PATH_MAX] = {};
    // A descriptor with no terminal name gets no timer path and is judged by the flag alone.
    if (::ttyname_r(Fd, name, sizeof name) != 0)
        return {};
    const char* base = std::strrchr(name, '/');
    // /dev/ttyUSB0 becomes /sys/class/tty/ttyUSB0/device/latency_timer.
    const std::string path = std::string("/sys/class/tty/") + (base ? base + 1 : name) + "/device/latency_timer";
    // A missing timer file yields "", so a device without one is not reported as refusing it.
    return ::access(path.c_str(), F_OK) == 0 ? path : std::string();
}

}  // namespace

std::string RequestLowLatency(int Fd)
{
    std::string refused;
    bool took = false;
    serial_struct serial {};
    if (::ioctl(Fd, TIOCGSERIAL, &serial) != 0) {
        refused = "the driver has no low-latency flag (" + ErrorText(errno) + ")";
    } else {
        // Read, set, write back: the other serial_struct flags keep their values.
        serial.flags |= ASYNC_LOW_LATENCY;
        if (::ioctl(Fd, TIOCSSERIAL, &serial) != 0)
            refused = "the driver refused the low-latency flag (" + ErrorText(errno) + ")";
        else
            took = true;
    }
    const std::string timer = LatencyTimerPath(Fd);
    if (!timer.empty()) {
        std::ofstream file(timer);
        file << "1\n";
        file.flush();
        // Checked after the flush, so both a failed open and a failed write land here.
        if (!file) {
            refused += std::string(refused.empty() ? "" : "; ") + "the adapter's latency timer " + timer +
                       " is not writable";
        } else {
            took = true;
            // The timer is what matters on such an adapter.
            refused.clear();
        }
    }
    // A refused flag with a writable timer gives "". A taken flag with no timer gives "". A
    // refused flag with no timer returns the flag message.
    return took && refused.empty() ? std::string() : refused;
}

}  // namespace rezidiz
