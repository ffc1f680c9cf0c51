/*
 * Creates a client subcommand whose callback, run by CLI11 once parsing has chosen it, calls
 * MakeRequest. It stores in Action a closure holding copies of the options and the request, so
 * later changes to the parsed state do not reach the run.
 */
#include "cli/client_command.h"

#include <CLI/CLI.hpp>

#include <utility>

namespace zelvo::cli {

CLI::App* AddClientCommand(CLI::App& App, TCommandAction& Action, const std::string& Name,
                           const std::string& Description, TClientOptions& Options, bool WithBroadcast,
                           std::function<TClientRequest()> MakeRequest)
{
    CLI::App* Command = App.add_subcommand(Name, Description);
    AddClientOptions(*Command, Options, WithBroadcast);
    Command->callback([&Action, &Options, MakeRequest = std::move(MakeRequest)] {
        Action = [Options, Request = MakeRequest()](TCommandIO& IO) { return RunClientRequest(Options, Request, IO); };
    });
    return Command;
}

}  // namespace zelvo::cli
