/*
 * Converts faults to and from their command-line text. One table of plain kind names serves both
 * directions, and the exception kind is handled apart because it carries a code. Parsing always
 * leaves Every at its default of 1.
 */
#include "sim/simulated_fault.h"

#include <array>
#include <charconv>
#include <utility>

namespace zelvo {

namespace {

constexpr std::string_view ExceptionPrefix = "exception:";

constexpr std::array<std::pair<std::string_view, TSimulatedFaultKind>, 6> PlainKinds{{
    {"none", sfNone},
    {"silent", sfSilent},
    {"bad-crc", sfBadCrc},
    {"wrong-address", sfWrongAddress},
    {"echo", sfEcho},
    {"truncate", sfTruncate},
}};

std::optional<uint8_t> ParseExceptionCode(std::string_view Text)
{
    int Base = 10;
    if (Text.starts_with("0x") || Text.starts_with("0X")) {
        Text.remove_prefix(2);
        Base = 16;
    }
    unsigned Value = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, Base);
    // Rejects empty text (also a bare "0x"), trailing characters, 0 and values above 255. Example:
    // "0x04" gives 4, while "4x" and "256" fail.
    if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size() || Value < 1 || Value > 255)
        return std::nullopt;
    return static_cast<uint8_t>(Value);
}

}  // namespace

std::optional<TSimulatedFault> ParseSimulatedFault(std::string_view Text)
{
    // Only exact matches count, so "exception" without a colon and code yields nothing.
    for (const auto& [Name, Kind] : PlainKinds)
        if (Text == Name)
            return TSimulatedFault{Kind};
    if (Text.starts_with(ExceptionPrefix)) {
        if (const auto Code = ParseExceptionCode(Text.substr(ExceptionPrefix.size())))
            return TSimulatedFault{sfException, *Code};
    }
    return std::nullopt;
}

std::string SimulatedFaultName(const TSimulatedFault& Fault)
{
    // The code is always written in decimal, so parsing "exception:0x0A" and naming it gives
    // "exception:10".
    if (Fault.Kind == sfException)
        return std::string(ExceptionPrefix) + std::to_string(Fault.ExceptionCode);
    for (const auto& [Name, Kind] : PlainKinds)
        if (Fault.Kind == Kind)
            return std::string(Name);
    // Reached only for a kind value outside the table.
    return "none";
}

}  // namespace zelvo
