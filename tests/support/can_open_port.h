#pragma once
// Whether a port could be opened exclusively right now (opened and closed at
// once): tests use it to see whether someone holds a port.

#include "modbus/posix_serial_port.h"

#include <string>
#include <system_error>

namespace testsupport {

inline bool CanOpenPort(const std::string& Path)
{
    std::error_code Error;
    return rezidiz::TPosixSerialPort::Open(Path, Error) != nullptr;
}

}  // namespace testsupport
