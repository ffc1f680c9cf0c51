/*
 * Runs a simulated device as a Modbus server on a serial line. FServer answers through
 * FConnection, whose port factory wraps each opened port in a TEchoingSerialPort. The server's
 * OnArmEcho can then arm an echo on the live line. Each start call first stops, then sets the
 * connection to server mode and opens it on a path, on an existing handle, or on a new
 * pseudo-terminal whose slave path it returns. FLine points at the line only while the connection
 * holds it.
 */
#include "device/simulated_gas_monitor.h"

#include "device/echoing_serial_port.h"
#include "modbus/posix_serial_port.h"

namespace zelvo {

TSimulatedGasMonitor::TSimulatedGasMonitor()
{
    FServer.SetAddress(DefaultAddress);
    FServer.SetConnection(&FConnection);
    // FLine is null between opens; an arm request then does nothing.
    FServer.OnArmEcho = [this] {
        if (FLine)
            FLine->ArmEcho();
    };
    // The line is opened here rather than by the connection, so that the
    // echo fault can reach the wire.
    FConnection.SetPortFactory([this](rezidiz::TModbusConnection&) { return OpenLine(); });
    FConnection.OnAfterClose = [this](rezidiz::TModbusConnection*) { FLine = nullptr; };
    // A failure in the connection's thread is passed on through OnLineLost with the exception's
    // text, if a handler is set.
    FConnection.OnFatalThreadException = [this](rezidiz::TModbusConnection*, const std::exception& E) {
        if (OnLineLost)
            OnLineLost(this, E.what());
    };
}

TSimulatedGasMonitor::~TSimulatedGasMonitor()
{
    Stop();
    FServer.SetConnection(nullptr);
}

std::unique_ptr<rezidiz::TSerialPortDevice> TSimulatedGasMonitor::OpenLine()
{
    std::error_code Error;
    // A hooked port is wrapped around FHandle; otherwise the connection's port path is opened.
    std::unique_ptr<rezidiz::TPosixSerialPort> Port = FConnection.HookExistingPort()
                                                          ? rezidiz::TPosixSerialPort::Hook(FHandle, Error)
                                                          : rezidiz::TPosixSerialPort::Open(FConnection.Port(), Error);
    if (!Port)
        return nullptr;
    auto Line = std::make_unique<TEchoingSerialPort>(std::move(Port));
    // FLine is only a view: the connection owns the line through the returned pointer, and
    // OnAfterClose clears FLine.
    FLine = Line.get();
    return Line;
}

void TSimulatedGasMonitor::Start(const std::string& Path)
{
    Stop();
    FConnection.SetConnectionMode(rezidiz::cmServer);
    FConnection.SetHookExistingPort(false);
    FConnection.SetPort(Path);
    FConnection.Open();
}

void TSimulatedGasMonitor::StartOnHandle(int Handle)
{
    Stop();
    FConnection.SetConnectionMode(rezidiz::cmServer);
    FConnection.SetHookExistingPort(true);
    FHandle = Handle;
    FConnection.Open();
}

const std::string& TSimulatedGasMonitor::StartOnPseudoTerminal()
{
    Stop();
    auto Terminal = std::make_unique<TPseudoTerminal>();
    // FTerminal is set only after StartOnHandle, whose own Stop would otherwise release the new
    // terminal at once.
    StartOnHandle(Terminal->MasterHandle());
    FTerminal = std::move(Terminal);
    return FTerminal->SlavePath();
}

void TSimulatedGasMonitor::Stop()
{
    FConnection.Close();
    // The handle and terminal are dropped only after the connection is closed, so the open line
    // never outlives its terminal.
    FHandle = -1;
    FTerminal.reset();
}

}  // namespace zelvo
