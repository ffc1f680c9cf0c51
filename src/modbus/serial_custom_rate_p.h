#pragma once
// Rates without a Bxxx constant (14400, 56000, 128000, any other) need the
// kernel's termios2 interface. Its header clashes with <termios.h>, so it
// lives in a translation unit of its own behind this function.

#include <cstdint>

namespace rezidiz {

// Sets both directions of the open terminal Fd to Rate bits per second,
// keeping every other setting. Returns 0 or the errno of the failure.
int SetCustomBaudRate(int Fd, uint32_t Rate);

}  // namespace rezidiz
