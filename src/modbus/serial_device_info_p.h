#pragma once
// What kind of terminal device an open descriptor is.

namespace rezidiz {

// A pseudo-terminal, master or slave. Its driver keeps only some line
// settings and has no modem lines.
bool IsPseudoTerminal(int Fd);

// A legacy serial port (ttyS) with no UART behind it: the driver reports the
// port type as unknown. Such a name has no port. Other drivers may report an
// unknown type for working ports, so only ttyS devices are judged.
bool IsPortlessLegacyPort(int Fd);

}  // namespace rezidiz
