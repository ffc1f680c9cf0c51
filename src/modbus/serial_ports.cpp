#include "modbus/serial_ports.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "modbus/posix_serial_port.h"
#include "modbus/serial_device_info.h"
#include "modbus/unique_fd.h"

namespace rezidiz {

namespace {

namespace fs = std::filesystem;

bool IsDigit(char C) { return std::isdigit(static_cast<unsigned char>(C)) != 0; }

// A legacy ttyS name is listed only when a UART stands behind it. Serial
// core shows the port type in sysfs (0: none); that file is readable by root
// only, so otherwise the device itself is asked. One that cannot be asked is
// listed: opening it will tell.
bool IsPortlessLegacyName(const std::string& Name, const fs::path& Entry, const std::string& DevPath)
{
    if (Name.rfind("ttyS", 0) != 0)
        return false;
    std::ifstream typeFile(Entry / "type");
    int type = -1;
    if (typeFile >> type)
        return type == 0;
    TUniqueFd fd(::open(DevPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    return fd.Valid() && IsPortlessLegacyPort(fd.Get());
}

// Orders port names as people read them: runs of digits by their value.
bool NaturalNameLess(const std::string& A, const std::string& B)
{
    size_t i = 0;
    size_t j = 0;
    while (i < A.size() && j < B.size()) {
        if (IsDigit(A[i]) && IsDigit(B[j])) {
            const size_t si = i;
            const size_t sj = j;
            while (i < A.size() && IsDigit(A[i]))
                ++i;
            while (j < B.size() && IsDigit(B[j]))
                ++j;
            // Compare the numbers without leading zeros: longer is larger.
            std::string_view na(A.data() + si, i - si);
            std::string_view nb(B.data() + sj, j - sj);
            na.remove_prefix(std::min(na.find_first_not_of('0'), na.size()));
            nb.remove_prefix(std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (na != nb)
                return na < nb;
            continue;
        }
        if (A[i] != B[j])
            return A[i] < B[j];
        ++i;
        ++j;
    }
    if ((A.size() - i) != (B.size() - j))
        return A.size() - i < B.size() - j;
    return A < B;  // equal by value ("ttyS01" and "ttyS1"): any fixed order
}

}  // namespace

void EnumerateSerialPorts(std::vector<std::string>& Strings)
{
    EnumerateSerialPorts(Strings, "/sys/class/tty", "/dev");
}

void EnumerateSerialPorts(std::vector<std::string>& Strings, const std::string& SysClassTty,
                          const std::string& DevDir)
{
    Strings.clear();
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(SysClassTty, error), end; !error && it != end; it.increment(error)) {
        std::error_code linkError;
        if (fs::exists(it->path() / "device", linkError))
            names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end(), NaturalNameLess);
    for (const std::string& name : names) {
        const std::string devPath = DevDir + "/" + name;
        if (!IsPortlessLegacyName(name, fs::path(SysClassTty) / name, devPath))
            Strings.push_back(devPath);
    }
}

bool ProbeSerialPort(const std::string& Path)
{
    std::error_code error;
    return TPosixSerialPort::Open(Path, error) != nullptr;
}

}  // namespace rezidiz
