#pragma once
// Looking up a TCP line's host within the connect timeout. getaddrinfo()
// cannot be interrupted and may wait for an unreachable DNS server far longer
// than any timeout a user sets, so a name (not an address) is looked up on a
// thread of its own, which is left to finish alone when the wait ends first.

#include "modbus/tcp_endpoint.h"

#include <netdb.h>

#include <chrono>
#include <memory>
#include <string>

namespace rezidiz {

using TAddresses = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

// The addresses of Endpoint for a stream socket (Passive: to listen on).
// Waits at most Timeout (0: as long as the lookup takes) and ends at once on
// a signal on Cancel (an eventfd, or -1). Raises std::system_error or
// ERezIdizError with What and why.
TAddresses LookUp(const TTcpEndpoint& Endpoint, bool Passive, std::chrono::milliseconds Timeout, int Cancel,
                  const std::string& What);

}  // namespace rezidiz
