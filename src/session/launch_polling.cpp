/*
 * Decides whether polling starts at launch and what the settings keep as polling on, comparing
 * ports by their resolved device path.
 */
#include "session/launch_polling.h"

#include "modbus/posix_serial_port.h"

namespace zelvo {

namespace {

// "ttyUSB0" and "/dev/ttyUSB0" are one line.
bool SameLine(const std::string& A, const std::string& B)
{
    return rezidiz::TPosixSerialPort::DevicePath(A) == rezidiz::TPosixSerialPort::DevicePath(B);
}

}  // namespace

TLaunchPolling LaunchPolling(bool Asked, bool WasPolling, const std::string& SavedPort,
                             const std::string& LaunchPort)
{
    if (Asked)
        return lpStart;
    if (!WasPolling)
        return lpStay;
    // Resumed polling on a different line yields lpIdleLine, as for a saved /dev/ttyUSB0 launched
    // on ttyUSB1.
    return SameLine(SavedPort, LaunchPort) ? lpStart : lpIdleLine;
}

bool KeepsPollingOn(bool Polling, const std::string& LinePort, const std::string& ChosenPort)
{
    // Polling on a line other than the chosen port is saved as off.
    return Polling && SameLine(LinePort, ChosenPort);
}

std::string IdleLineText(const std::string& LaunchPort, const std::string& SavedPort)
{
    return "Polling was on for " + SavedPort + " at the last exit; " + LaunchPort +
           " stays idle: Poll continuously (Ctrl+P) starts it, Connection \u2192 Listen only watches the bus first";
}

}  // namespace zelvo
