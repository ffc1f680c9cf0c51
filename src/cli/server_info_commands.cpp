// The commands that ask a server about itself: read-exception-status,
// diagnostics, report-server-id.

#include "cli/arguments.h"
#include "cli/client_command.h"
#include "cli/commands.h"
#include "cli/diagnostic_names.h"
#include "modbus/client.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

namespace zelvo::cli {

namespace {

using rezidiz::TModbusClient;

void AddReadExceptionStatus(CLI::App& App, TCommandAction& Action)
{
    auto Options = std::make_shared<TClientOptions>();
    // Reading the status needs no arguments, so the request builder only wraps the client call for
    // function 7.
    AddClientCommand(App, Action, "read-exception-status", "Read the server's eight status bits (function 7)",
                     *Options, false, [Options] {
                         return TClientRequest{[](TModbusClient& Client) { return Client.ReadExceptionStatus(); }};
                     });
}

void AddDiagnostics(CLI::App& App, TCommandAction& Action)
{
    // Keeps the client options and the chosen sub-function under one shared pointer, so both live
    // on for the parse callbacks and the request builder.
    struct TState {
        TClientOptions Options;
        rezidiz::TDiagnosticAction Which = rezidiz::daReturnQueryData;
    };
    auto State = std::make_shared<TState>();
    CLI::App* Command = AddClientCommand(
        App, Action, "diagnostics", "Run a diagnostics sub-function (function 8)", State->Options, false, [State] {
            // The choice is read when the request is built, after parsing, and copied into the
            // request's lambda.
            const rezidiz::TDiagnosticAction Which = State->Which;
            return TClientRequest{[=](TModbusClient& Client) { return Client.Diagnostics(Which); }};
        });
    TNamedValues<rezidiz::TDiagnosticAction> Names;
    // A name's position becomes its enum value, so DiagnosticActionNames must list the actions in
    // enum order.
    for (size_t i = 0; i < DiagnosticActionNames.size(); ++i)
        Names.emplace_back(std::string(DiagnosticActionNames[i]), static_cast<rezidiz::TDiagnosticAction>(i));
    // ACTION is a required positional argument; parsing fails without it.
    AddChoice(*Command, "ACTION", State->Which, Names, "The sub-function")->required();
}

void AddReportServerID(CLI::App& App, TCommandAction& Action)
{
    auto Options = std::make_shared<TClientOptions>();
    // Like read-exception-status, function 17 takes no arguments beyond the client options.
    AddClientCommand(App, Action, "report-server-id", "Ask the server to describe itself (function 17)", *Options,
                     false, [Options] {
                         return TClientRequest{[](TModbusClient& Client) { return Client.ReportServerID(); }};
                     });
}

}  // namespace

void AddServerInfoCommands(CLI::App& App, TCommandAction& Action)
{
    AddReadExceptionStatus(App, Action);
    AddDiagnostics(App, Action);
    AddReportServerID(App, Action);
}

}  // namespace zelvo::cli
