#pragma once
// The common shape of the client request commands.

#include "cli/client_session.h"
#include "cli/command.h"
#include "cli/link_options.h"

#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace zelvo::cli {

// Adds subcommand Name with the client options (and --broadcast when
// WithBroadcast) and returns it, for the caller to add its arguments. When the
// user names it, Action becomes: run the request MakeRequest builds from the
// parsed arguments. Options and everything MakeRequest reads must live as long
// as App: keep them in a shared state that MakeRequest holds.
CLI::App* AddClientCommand(CLI::App& App, TCommandAction& Action, const std::string& Name,
                           const std::string& Description, TClientOptions& Options, bool WithBroadcast,
                           std::function<TClientRequest()> MakeRequest);

}  // namespace zelvo::cli
