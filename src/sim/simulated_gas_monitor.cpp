/*
 * Ties a device server to a server-mode connection whose port comes from OpenLine, so every
 * transport (serial path, caller's handle, own pseudo-terminal, TCP) is wrapped in a
 * TSimulatorLine the monitor can reach. Each start call stops first, sets the fields OpenLine
 * reads (FTcp, FHandle, FTerminal), then opens the connection, which calls the factory. Stop
 * clears those fields again, so the next start chooses its transport afresh. FLine tracks the
 * wrapped line from the factory call until the connection closes.
 */
#include "sim/simulated_gas_monitor.h"

#include "modbus/posix_serial_port.h"
#include "modbus/tcp_server_port.h"
#include "sim/simulator_line.h"

namespace zelvo {

TSimulatedGasMonitor::TSimulatedGasMonitor()
{
    FServer.SetAddress(DefaultAddress);
    FServer.SetConnection(&FConnection);
    // With no line open, FLine is null and the echo fault does nothing.
    FServer.OnArmEcho = [this] {
        if (FLine)
            FLine->ArmEcho();
    };
    // The line is opened here rather than by the connection, so that the
    // echo fault can reach the wire.
    FConnection.SetPortFactory([this](rezidiz::TModbusConnection&) { return OpenLine(); });
    // The connection owns the line, so the raw pointer is dropped when it closes.
    FConnection.OnAfterClose = [this](rezidiz::TModbusConnection*) { FLine = nullptr; };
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
    if (FTcp) {
        auto Port = std::make_unique<rezidiz::TTcpServerPort>(*FTcp);
        // Recorded here because the factory runs inside Open; StartOnTcp returns it afterwards,
        // e.g. the port the system picked for port 0.
        FListening = Port->Listening();
        auto Line = std::make_unique<TSimulatorLine>(std::move(Port));
        FLine = Line.get();
        return Line;
    }
    std::error_code Error;
    // ServeHandle sets hooking on and fills FHandle, while Start turns it off and sets the path,
    // so this choice follows the last start call.
    std::unique_ptr<rezidiz::TPosixSerialPort> Port = FConnection.HookExistingPort()
                                                          ? rezidiz::TPosixSerialPort::Hook(FHandle, Error)
                                                          : rezidiz::TPosixSerialPort::Open(FConnection.Port(), Error);
    if (!Port)
        return nullptr;
    // On a pseudo-terminal of our own, replies that no client read (it went
    // away, or gave up waiting) would pile up at the slave side until the
    // line blocked.
    std::function<void()> DiscardStale;
    if (FTerminal)
        DiscardStale = [Terminal = FTerminal.get()] { Terminal->DiscardUnreadOutput(); };
    auto Line = std::make_unique<TSimulatorLine>(std::move(Port), std::move(DiscardStale));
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

rezidiz::TTcpEndpoint TSimulatedGasMonitor::StartOnTcp(const rezidiz::TTcpLinkSettings& Settings)
{
    Stop();
    FTcp = Settings;
    FConnection.SetConnectionMode(rezidiz::cmServer);
    FConnection.SetHookExistingPort(false);
    // The TCP framing decides the transmission mode; serial starts leave it as the caller set it.
    FConnection.SetTransmissionMode(rezidiz::TransmissionModeOf(Settings.Framing));
    FConnection.SetPort(Settings.Endpoint.Text());
    try {
        FConnection.Open();
    } catch (...) {
        // Clears the TCP settings so that no later OpenLine takes the TCP branch after a failed
        // listen.
        FTcp.reset();
        throw;
    }
    return FListening;
}

void TSimulatedGasMonitor::StartOnHandle(int Handle)
{
    Stop();
    ServeHandle(Handle);
}

const std::string& TSimulatedGasMonitor::StartOnPseudoTerminal()
{
    Stop();
    FTerminal = std::make_unique<TPseudoTerminal>();
    try {
        ServeHandle(FTerminal->MasterHandle());
    } catch (...) {
        // A failed open leaves no terminal behind.
        FTerminal.reset();
        throw;
    }
    // The reference stays valid until Stop resets the terminal.
    return FTerminal->SlavePath();
}

void TSimulatedGasMonitor::ServeHandle(int Handle)
{
    FConnection.SetConnectionMode(rezidiz::cmServer);
    FConnection.SetHookExistingPort(true);
    // Must be set before Open, which calls the factory that hooks this handle.
    FHandle = Handle;
    FConnection.Open();
}

void TSimulatedGasMonitor::Stop()
{
    FConnection.Close();
    FHandle = -1;
    FTcp.reset();
    FTerminal.reset();
}

}  // namespace zelvo
