#pragma once
// Where a listener of the tool binds: PORT, :PORT or HOST:PORT; the host is
// loopback unless one is named, so that nothing outside this machine
// reaches it by surprise. Port 0 lets the system choose one.

#include "modbus/tcp_endpoint.h"

#include <optional>
#include <string>
#include <system_error>

namespace zelvo::cli {

std::optional<rezidiz::TTcpEndpoint> ListenEndpoint(const std::string& Text);
// Empty when Text is such a place, else what is wrong: an option's check.
std::string ListenEndpointError(const std::string& Text);

// Why listening at At failed, and for a port below 1024 refused what would
// allow it (a port from 1024 up, given with Option as an example).
std::string ListenFailure(const std::system_error& E, const rezidiz::TTcpEndpoint& At, const std::string& Option,
                          uint16_t ExamplePort);

}  // namespace zelvo::cli
