/*
 * Builds the zelvo-modbus CLI11 app, registers every command, parses the arguments and runs the
 * single command chosen. A command's callback fills the shared TCommandAction during parsing. Run
 * then calls that action with the output streams, while a TExceptionPrinter reports exceptions
 * that escape delivered calls and counts them in the IO. Parse errors, unknown words and
 * exceptions from the action all become exit codes.
 */
#include "cli/cli_app.h"

#include "cli/commands.h"
#include "modbus/exception_handler.h"
#include "version/version.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

namespace zelvo::cli {

namespace {


// Prints exceptions that escape delivered calls, for as long as it lives.
class TExceptionPrinter {
public:
    // Installs the printer and keeps the handler it replaced, which the destructor puts back.
    explicit TExceptionPrinter(TCommandIO& IO)
        : FPrevious(rezidiz::SetExceptionHandler([&IO](std::exception_ptr E) {
              IO.Err << ProgramName << ": " << rezidiz::ExceptionMessage(E) << '\n';
              // The count lets a request loop treat an escaped exception as a finished transaction
              // that failed.
              ++IO.EscapedExceptions;
          }))
    {
    }
    ~TExceptionPrinter() { rezidiz::SetExceptionHandler(std::move(FPrevious)); }
    // Not copyable, since two copies would both restore the same previous handler.
    TExceptionPrinter(const TExceptionPrinter&) = delete;
    TExceptionPrinter& operator=(const TExceptionPrinter&) = delete;

private:
    rezidiz::TExceptionHandler FPrevious;
};

}  // namespace

void RegisterAllCommands(CLI::App& App, TCommandAction& Action)
{
    AddRegisterCommands(App, Action);
    AddBitCommands(App, Action);
    AddServerInfoCommands(App, Action);
    AddFileRecordCommands(App, Action);
    AddCustomCommand(App, Action);
    AddSimulateCommand(App, Action);
    AddMonitorCommand(App, Action);
    AddDeviceCommand(App, Action);
#ifdef ZELVO_WITH_MQTT
    AddPublishCommand(App, Action);
#endif
    AddHistoryCommand(App, Action);
    AddJournalCommand(App, Action);
    AddGatewayCommand(App, Action);
    AddPortsCommand(App, Action);
    AddScanCommand(App, Action);
}

int Run(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err)
{
    std::vector<const char*> Argv;
    for (const std::string& Arg : Args)
        Argv.push_back(Arg.c_str());
    // An empty list still gets a program name, because CLI11 takes argv[0] as that name.
    if (Argv.empty())
        Argv.push_back(ProgramName);

    CLI::App App("Modbus client requests and tools on a serial line", ProgramName);
    // Zero commands are allowed at parse time so that a missing command is reported below with its
    // own message.
    App.require_subcommand(0, 1);
    App.set_version_flag("--version", std::string(ProgramName) + ' ' + ProgramVersion());
    // An option given twice takes its last value, as in most tools.
    App.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    TCommandAction Action;
    RegisterAllCommands(App, Action);
    // Left to the main program (and not to the commands, which refuse what
    // they do not know), so that a mistyped command can be named.
    App.allow_extras();
    try {
        App.parse(static_cast<int>(Argv.size()), Argv.data());
    } catch (const CLI::ParseError& E) {
        // App.exit prints the help, the version or the error; its 0 stays success and any other
        // code becomes 2.
        const int Code = App.exit(E, Out, Err);
        return Code == 0 ? ExitSuccess : ExitUsageOrLinkError;
    }
    const std::vector<std::string> Rest = App.remaining();
    // Example: "zelvo-modbus read-coilz" leaves Action empty and Rest holding "read-coilz", which
    // prints "Unknown command: read-coilz".
    if (!Action || !Rest.empty()) {
        if (Rest.empty())
            Err << "A command is required";
        else if (!Action)
            Err << "Unknown command: " << Rest.front();
        else
            Err << "The following argument was not expected: " << Rest.front();
        Err << "\nRun with --help for more information.\n";
        return ExitUsageOrLinkError;
    }

    TCommandIO IO{Out, Err};
    TExceptionPrinter Printer(IO);
    try {
        // Exceptions from the action itself, such as a link error that RunClientRequest throws,
        // end with exit code 2.
        return Action(IO);
    } catch (const std::exception& E) {
        Err << ProgramName << ": " << E.what() << '\n';
        return ExitUsageOrLinkError;
    }
}

int Run(int argc, const char* const* argv)
{
    return Run(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
}

}  // namespace zelvo::cli
