// zelvo-modbus simulate: the simulated Zelvo gas monitor, served by the
// link's own server on a port or on a new pseudo-terminal, until SIGINT or
// SIGTERM.

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/link_options.h"
#include "cli/listen_endpoint.h"
#include "cli/stop_signals.h"
#include "modbus/event_loop.h"
#include "sim/simulated_device_server.h"
#include "sim/simulated_gas_monitor.h"

#include <CLI/CLI.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace zelvo::cli {

namespace {

// Filled by the options of AddSimulateCommand; Listen chooses TCP, otherwise Line.Port chooses an
// existing port, otherwise a pseudo-terminal is made.
struct TSimulateOptions {
    TLineOptions Line;
    uint8_t Address = TSimulatedGasMonitor::DefaultAddress;
    TSimulatedFault Fault;
    // 1 applies the chosen fault to every reply.
    uint32_t FaultEvery = 1;
    std::string Link;
    std::optional<double> FreezeAfter;  // seconds
    std::string Listen;                 // HOST:PORT or PORT; empty: a serial line
};

const char* const SimulateFooter =
    "Without --port, a new pseudo-terminal is created and the path a client should open is printed as the\n"
    "first line of standard output (with --link, a symbolic link to it is made there as well and removed\n"
    "on exit). The device serves its 100 registers as holding and input registers 0-99 (reading register\n"
    "8 counts up its read counter) and its relay bits as coils 0-8; these refuse writes with exception 2\n"
    "(illegal data address). Holding registers 100-109 and coils 100-115 are a scratch area that takes\n"
    "writes, for testing clients. Other function codes are refused with exception 1.\n"
    "Faults (--fault), applied to every Nth reply (--fault-every): silent (no reply), bad-crc (wrong\n"
    "error check), wrong-address (reply from the next address), exception:CODE (exception reply with\n"
    "CODE 1-255), echo (the request is echoed before the reply), truncate (the reply is cut short).\n"
    "With --freeze-after S the time of the data set and the read counter stop changing after S seconds\n"
    "while the device goes on answering, as a hung measuring unit behind a working interface would.\n"
    "SIGINT or SIGTERM stops it.";

// A symbolic link at Path to Target for as long as it lives. An old symbolic
// link at Path (left by a run that was killed) is replaced; anything else
// there is left alone and refused.
class TSymbolicLink {
public:
    TSymbolicLink(std::string APath, const std::string& Target) : FPath(std::move(APath)), FTarget(Target)
    {
        struct stat Existing {};
        // Only a symbolic link is removed; a regular file or directory stays, and symlink then
        // fails, throwing system_error.
        if (::lstat(FPath.c_str(), &Existing) == 0 && S_ISLNK(Existing.st_mode))
            ::unlink(FPath.c_str());
        if (::symlink(Target.c_str(), FPath.c_str()) != 0)
            throw std::system_error(errno, std::generic_category(), "Cannot create the link " + FPath);
    }

    // Removes the link unless something else has taken its place.
    ~TSymbolicLink()
    {
        char Current[4096];
        // readlink writes no terminating null, so the text is built from the returned length; a
        // target too long for the buffer would not compare equal and the link would be left.
        const ssize_t Size = ::readlink(FPath.c_str(), Current, sizeof Current);
        if (Size >= 0 && std::string(Current, static_cast<size_t>(Size)) == FTarget)
            ::unlink(FPath.c_str());
    }

    // Not copyable, so only one object ever unlinks the path.
    TSymbolicLink(const TSymbolicLink&) = delete;
    TSymbolicLink& operator=(const TSymbolicLink&) = delete;

private:
    std::string FPath;
    std::string FTarget;
};

int RunSimulate(const TSimulateOptions& Options, TCommandIO& IO)
{
    // Before any thread starts, so that the signals reach the watcher only.
    TStopSignals Stop;
    TSimulatedGasMonitor Monitor;
    // The line options go onto the monitor's connection before any Start call opens it.
    ApplyLineOptions(Options.Line, Monitor.Connection());
    Monitor.SetAddress(Options.Address);
    TSimulatedFault Fault = Options.Fault;
    // --fault-every overrides whatever interval the parsed fault carried.
    Fault.Every = Options.FaultEvery;
    Monitor.SetFault(Fault);
    if (Options.FreezeAfter)
        Monitor.Server().SetFreezeAfter(std::chrono::duration<double>(*Options.FreezeAfter));
    std::string LineLost;
    // The message only records the loss; the wait loop below sees it, stops the monitor and then
    // throws it.
    Monitor.OnLineLost = [&LineLost](TSimulatedGasMonitor*, const std::string& Message) { LineLost = Message; };

    std::unique_ptr<TSymbolicLink> Link;
    std::string Served;
    // A serial line is ASCII by Mode; a TCP listener by its Framing.
    const bool Ascii = Options.Listen.empty() ? Options.Line.Mode == rezidiz::tmASCII
                                              : Options.Line.Framing == rezidiz::tfASCII;
    if (!Options.Listen.empty()) {
        rezidiz::TTcpLinkSettings Tcp;
        // The value was checked by ListenEndpointError when parsed, so the endpoint is taken as
        // present.
        Tcp.Endpoint = *ListenEndpoint(Options.Listen);
        Tcp.Framing = Options.Line.Framing;
        try {
            Served = Monitor.StartOnTcp(Tcp).Text();
        } catch (const std::system_error& E) {
            throw std::runtime_error(ListenFailure(E, Tcp.Endpoint, "--listen", 1502));
        }
        // The address served is the first line of standard output, so a script can read it.
        IO.Out << Served << std::endl;
    } else if (Options.Line.Port.empty()) {
        Served = Monitor.StartOnPseudoTerminal();
        if (!Options.Link.empty())
            Link = std::make_unique<TSymbolicLink>(Options.Link, Served);
        IO.Out << Served << std::endl;
    } else {
        Monitor.Start(Options.Line.Port);
        Served = Options.Line.Port;
    }
    // The banner goes to standard error, leaving standard output with the served address alone.
    IO.Err << "Simulated Zelvo gas monitor, address " << int(Options.Address) << ", "
           << (Options.Listen.empty() ? (Ascii ? "ASCII" : "RTU")
                                      : std::string("TCP (") + rezidiz::TcpFramingName(Options.Line.Framing) + ")")
           << ", on " << Served
           << (Options.Link.empty() || !Link ? "" : " (" + Options.Link + ")")
           << (Options.Fault.Kind == sfNone ? "" : ", fault " + SimulatedFaultName(Options.Fault))
           << "; SIGINT or SIGTERM stops it" << std::endl;
    ReportLowLatency(Monitor.Connection(), IO.Err);

    // Ends on a stop signal, a lost line, or a monitor that is no longer active.
    const auto Finished = [&] { return Stop.Requested() || !LineLost.empty() || !Monitor.Active(); };
    while (!Finished())
        rezidiz::RunUntil(Finished, std::chrono::hours(1));
    // The monitor is stopped before a lost line is reported. Link is destroyed on return, before
    // Monitor, and removes the symbolic link.
    Monitor.Stop();
    if (!LineLost.empty())
        throw std::runtime_error(LineLost);
    return ExitSuccess;
}

}  // namespace

void AddSimulateCommand(CLI::App& App, TCommandAction& Action)
{
    auto Options = std::make_shared<TSimulateOptions>();
    CLI::App* Command = App.add_subcommand("simulate", "Serve a simulated Zelvo gas monitor");
    Command->footer(SimulateFooter);
    TLineOptionUse Use;
    // A pseudo-terminal is made when no port is given, and the serial line's TCP options are not
    // offered here.
    Use.PortRequired = false;
    Use.Tcp = false;
    AddLineOptions(*Command, Options->Line, Use);
    CLI::Option* Listen =
        Command->add_option("--listen", Options->Listen, "Serve over TCP here instead (127.0.0.1 unless a host is named)")
            ->type_name("[HOST:]PORT")
            ->excludes("--port")
            ->check(ListenEndpointError);
    AddChoice(*Command, "--framing", Options->Line.Framing,
              {{"mbap", rezidiz::tfMBAP}, {"rtu", rezidiz::tfRTU}, {"ascii", rezidiz::tfASCII}},
              "With --listen: Modbus TCP (mbap), or RTU or ASCII frames as on a serial line")
        ->default_str("mbap")
        ->needs(Listen);
    Command->get_option("--port")
        ->required(false)
        ->description("Serve this existing port instead of a new pseudo-terminal");
    // The range comes from the server's own address limits, so the CLI accepts exactly what the
    // monitor can serve.
    AddNumber(*Command, "--address", Options->Address, rezidiz::TModbusServer::MinAddress,
              rezidiz::TModbusServer::MaxAddress, "The device's server address, 1-247")
        ->default_str(std::to_string(Options->Address));
    Command->add_option("--link", Options->Link, "Also make a symbolic link here to the new pseudo-terminal")
        ->type_name("PATH")
        ->excludes("--port")
        ->excludes(Listen);
    Command
        ->add_option_function<std::string>(
            "--fault",
            [Options](const std::string& Text) {
                const auto Fault = ParseSimulatedFault(Text);
                // An unknown kind or a bad exception code becomes a usage error naming the text
                // given.
                if (!Fault)
                    throw CLI::ValidationError("--fault", "unknown fault '" + Text + "'");
                Options->Fault = *Fault;
            },
            "silent | bad-crc | wrong-address | exception:CODE | echo | truncate")
        ->type_name("KIND");
    // Zero is refused, so the fault always recurs at a whole number of replies.
    AddNumber(*Command, "--fault-every", Options->FaultEvery, 1, UINT32_MAX, "Apply the fault to every Nth reply")
        ->default_str("1");
    // Whole seconds up to 10 days, through the one number parser: no floats,
    // exponents, signs or values that overflow.
    AddNumber(*Command, "--freeze-after", Options->FreezeAfter, 0, 864000, "Freeze the data set after S seconds")
        ->type_name("S");
    Command->callback([Options, &Action] { Action = [Options](TCommandIO& IO) { return RunSimulate(*Options, IO); }; });
}

}  // namespace zelvo::cli
