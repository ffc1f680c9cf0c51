/*
 * Maps a name to its action by a linear search of DiagnosticActionNames; the match's index is the
 * action, and an unknown name gives nullopt.
 */
#include "cli/diagnostic_names.h"

namespace zelvo::cli {

std::optional<rezidiz::TDiagnosticAction> DiagnosticActionByName(std::string_view Name)
{
    for (size_t i = 0; i < DiagnosticActionNames.size(); ++i)
        if (DiagnosticActionNames[i] == Name)
            return static_cast<rezidiz::TDiagnosticAction>(i);
    return std::nullopt;
}

}  // namespace zelvo::cli
