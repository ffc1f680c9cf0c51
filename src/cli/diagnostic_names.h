/*
 * Keeps the fifteen names in action order and declares the reverse lookup from a name to its
 * action.
 */
#pragma once
// The names the command line gives the diagnostics actions.

#include "modbus/diagnostic_action.h"

#include <array>
#include <optional>
#include <string_view>

namespace zelvo::cli {

// Indexed by rezidiz::TDiagnosticAction.
inline constexpr std::array<std::string_view, 15> DiagnosticActionNames{
    "return-query-data",
    "restart-comms-option",
    "restart-comms-option-and-clear-event-log",
    "return-diagnostic-register",
    "force-listen-only-mode",
    "clear-counters-and-diagnostic-register",
    "return-bus-message-count",
    "return-bus-comm-error-count",
    "return-bus-exception-error-count",
    "return-server-message-count",
    "return-server-no-reply-count",
    "return-server-negative-acknowledge-count",
    "return-server-busy-count",
    "return-bus-character-overrun-count",
    "clear-overrun-counter-and-flag"};
// The table length must equal the last action's value plus one, so adding or removing a name
// without changing the enumeration fails to compile.
static_assert(DiagnosticActionNames.size() == rezidiz::daClearOverrunCounterAndFlag + 1);

// Matching is exact and case-sensitive; any string not in the table gives nullopt.
std::optional<rezidiz::TDiagnosticAction> DiagnosticActionByName(std::string_view Name);

}  // namespace zelvo::cli
