#pragma once
// Sockets on 127.0.0.1 for tests against servers they start themselves: the
// address of a port, a connection to it, and a port nobody listens on now.

#include "modbus/unique_fd.h"

#include <netinet/in.h>

#include <cstdint>

namespace testsupport {

sockaddr_in LoopbackAddress(uint16_t Port);
// A TCP connection to 127.0.0.1:Port; an invalid descriptor when nobody
// accepts it.
rezidiz::TUniqueFd ConnectLoopback(uint16_t Port);
// A port on 127.0.0.1 that nobody listens on now (the kernel picks it).
uint16_t FreeLoopbackPort();

}  // namespace testsupport
