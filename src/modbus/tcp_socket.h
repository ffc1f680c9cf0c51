#pragma once
// Opening TCP sockets for a line: connecting with a time limit that a
// cancellation can cut short, and listening. Every socket is non-blocking and
// closed on exec; a connected one sends each frame at once (TCP_NODELAY) and,
// with keep-alive, finds a peer that vanished without a word.

#include "modbus/tcp_endpoint.h"
#include "modbus/unique_fd.h"

#include <chrono>

namespace rezidiz {

// Keep-alive probes after 10 s of quiet, every 5 s, 3 of them: a half-open
// connection is given up within about 25 s.
void SetStreamOptions(int Socket, bool KeepAlive);

// Connects to Endpoint within Timeout (0: the system's own limit). A
// signal on Cancel (an eventfd, or -1 for none) ends the attempt. Raises
// std::system_error or ERezIdizError, each saying "Could not connect to
// HOST:PORT" and why.
TUniqueFd ConnectTcp(const TTcpEndpoint& Endpoint, std::chrono::milliseconds Timeout, bool KeepAlive, int Cancel);

// Listens on Endpoint ("0.0.0.0" for every interface), with room for
// Backlog connections not yet taken. Raises like ConnectTcp, saying "Could
// not listen on HOST:PORT".
TUniqueFd ListenTcp(const TTcpEndpoint& Endpoint, int Backlog = 8);

// The port a listening socket got (for port 0: one the system chose).
uint16_t LocalPort(int Socket);

}  // namespace rezidiz
