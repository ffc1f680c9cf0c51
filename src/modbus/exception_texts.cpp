#include "modbus/exception_texts_p.h"

#include <array>

namespace rezidiz {

namespace {

// Indexed by the exception code, as TServerException is.
constexpr std::array<const char*, 12> Texts{
    "Unknown exception code",
    "Illegal command",
    "Illegal data address",
    "Illegal data value",
    "Server failure",
    "Acknowledge",
    "Server is busy",
    "Negative acknowledge",
    "Memory parity error",
    "Unknown exception code",
    // A gateway's own answers: they say the fault lies behind it.
    "Gateway path unavailable",
    "Gateway target device failed to respond",
};

}  // namespace

const char* ExceptionCodeText(uint8_t ExceptionCode)
{
    return ExceptionCode < Texts.size() ? Texts[ExceptionCode] : Texts[0];
}

}  // namespace rezidiz
