#pragma once
// A connection over TCP instead of a serial port: the settings of a TCP line
// and the port factory that puts it under a TModbusConnection. A client or
// monitor connection connects to the endpoint; a server connection listens
// there and serves the clients that come, each request answered to the
// client that asked.

#include "modbus/connection.h"
#include "modbus/tcp_endpoint.h"
#include "modbus/tcp_framing.h"

#include <chrono>
#include <functional>

namespace rezidiz {

struct TTcpLinkSettings {
    TTcpEndpoint Endpoint;
    TTcpFraming Framing = tfMBAP;
    // How long connecting may take; 0 leaves it to the system.
    std::chrono::milliseconds ConnectTimeout{3000};
    // Probes an idle connection, so that a peer gone without a word is found.
    bool KeepAlive = true;
    // RTU or ASCII over TCP: the least time from the end of one exchange to
    // the next request, for device servers that need a pause on their line.
    std::chrono::milliseconds RequestPause{0};
    // Server: told the endpoint it listens on (the port the system chose for
    // port 0), on the main thread while the connection opens.
    std::function<void(const TTcpEndpoint& Listening)> OnListening;
};

// The settings of a line to Endpoint in Framing, the rest as they start.
TTcpLinkSettings TcpLink(TTcpEndpoint Endpoint, TTcpFraming Framing = tfMBAP);

// Opens Settings' TCP line for a connection, by its connection mode.
// Opening raises std::system_error or ERezIdizError with "Could not connect
// to HOST:PORT" (or "Could not listen on HOST:PORT") and the reason.
TPortFactory TcpPortFactory(TTcpLinkSettings Settings);

// Puts Connection (inactive) on the TCP line: its transmission mode follows
// the framing, and it opens through TcpPortFactory.
void UseTcpLink(TModbusConnection& Connection, const TTcpLinkSettings& Settings);

}  // namespace rezidiz
