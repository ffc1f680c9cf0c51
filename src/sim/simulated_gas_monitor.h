#pragma once
// TSimulatedGasMonitor: a Zelvo gas monitor made of software, for running the
// viewer and the command-line tool without hardware and for testing clients.
// It is the link's own server (TSimulatedDeviceServer) on a connection in
// server mode, served on a port, on a descriptor the caller holds, or on a
// pseudo-terminal of its own. Requests are answered on the main thread, so
// the program must run an event loop that delivers the link's calls (the
// library's own RunUntil, or the viewer's Qt loop).

#include "modbus/connection.h"
#include "modbus/tcp_link.h"
#include "sim/pseudo_terminal.h"
#include "sim/simulated_device_server.h"
#include "sim/simulated_fault.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zelvo {

class TSimulatorLine;

class TSimulatedGasMonitor {
public:
    static constexpr uint8_t DefaultAddress = 3;

    TSimulatedGasMonitor();
    ~TSimulatedGasMonitor();

    TSimulatedGasMonitor(const TSimulatedGasMonitor&) = delete;
    TSimulatedGasMonitor& operator=(const TSimulatedGasMonitor&) = delete;

    // Set the line up here (transmission mode, rate, silent interval ...)
    // before starting; the connection mode is the monitor's business.
    rezidiz::TModbusConnection& Connection() { return FConnection; }
    TSimulatedDeviceServer& Server() { return FServer; }

    uint8_t Address() const { return FServer.Address(); }
    void SetAddress(uint8_t Value) { FServer.SetAddress(Value); }
    void SetFault(const TSimulatedFault& Fault) { FServer.SetFault(Fault); }

    // Opens the port at Path and serves it; raises the connection's errors
    // ("Could not open serial port", ...).
    void Start(const std::string& Path);
    // Listens on a TCP endpoint and serves the clients that come there, in
    // the settings' framing; returns the endpoint it listens on (the port
    // the system chose for 0). Raises "Could not listen on HOST:PORT".
    rezidiz::TTcpEndpoint StartOnTcp(const rezidiz::TTcpLinkSettings& Settings);
    // Serves a terminal descriptor that stays the caller's, e.g. the master
    // side of a pseudo-terminal.
    void StartOnHandle(int Handle);
    // Creates a pseudo-terminal, serves its master side and returns the path
    // that clients open. The terminal lives until Stop.
    const std::string& StartOnPseudoTerminal();
    void Stop();
    bool Active() const { return FConnection.Active(); }

    // The line failed (the port went away, ...) and the monitor has stopped;
    // main thread.
    std::function<void(TSimulatedGasMonitor* Sender, const std::string& Message)> OnLineLost;

private:
    void ServeHandle(int Handle);
    std::unique_ptr<rezidiz::TSerialPortDevice> OpenLine();

    rezidiz::TModbusConnection FConnection;
    TSimulatedDeviceServer FServer;
    std::unique_ptr<TPseudoTerminal> FTerminal;
    int FHandle = -1;
    std::optional<rezidiz::TTcpLinkSettings> FTcp;  // while served over TCP
    rezidiz::TTcpEndpoint FListening;
    // The open line, while the connection is active; the connection owns it.
    TSimulatorLine* FLine = nullptr;
};

}  // namespace zelvo
