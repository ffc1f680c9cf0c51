// zelvo-modbus ports: the serial ports of this machine, found without opening
// any of them, with what is known about each.

#include "cli/commands.h"
#include "cli/ports_output.h"
#include "ports/port_watcher.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <memory>

namespace zelvo::cli {

namespace {

using TJson = nlohmann::ordered_json;

// The values CLI11 writes while parsing and the action reads when it runs.
struct TPortsOptions {
    bool Json = false;
    // The default comes from the watcher's own options, so the default that --by-id-dir shows is
    // the one the watcher would use.
    std::string ByIdDir = TPortWatcherOptions().ByIdDir;
};

// An unknown field is an empty string, and it is written as JSON null rather than "".
TJson OrNull(const std::string& Text) { return Text.empty() ? TJson(nullptr) : TJson(Text); }

}  // namespace

void PrintPorts(const TSerialPortInfos& Ports, std::ostream& Out)
{
    for (const TSerialPortInfo& Port : Ports) {
        Out << Port.Path << "  " << DescribePort(Port) << '\n';
        if (!Port.ById.empty())
            Out << "  by-id: " << Port.ById << '\n';
        // The line appears only when a driver or a USB vendor id is known. The leading space and
        // the " driver: " or " usb: " prefix give the same two-space indent as the other lines.
        if (!Port.Driver.empty() || !Port.Vid.empty()) {
            Out << " ";
            if (!Port.Driver.empty())
                Out << " driver: " << Port.Driver;
            if (!Port.Vid.empty())
                Out << " usb: " << Port.Vid << ':' << Port.Pid;
            Out << '\n';
        }
        if (!Port.HeldBy.empty())
            Out << "  in use by " << HoldersText(Port.HeldBy) << '\n';
    }
}

void PrintPortsJson(const TSerialPortInfos& Ports, std::ostream& Out)
{
    // ordered_json keeps the keys in the order they are inserted here.
    TJson List = TJson::array();
    for (const TSerialPortInfo& Port : Ports) {
        TJson Holders = TJson::array();
        for (const TPortHolder& Holder : Port.HeldBy)
            Holders.push_back({{"pid", Holder.Pid}, {"program", Holder.Program}});
        List.push_back({{"path", Port.Path},
                        {"byId", OrNull(Port.ById)},
                        {"driver", OrNull(Port.Driver)},
                        {"vid", OrNull(Port.Vid)},
                        {"pid", OrNull(Port.Pid)},
                        {"manufacturer", OrNull(Port.Manufacturer)},
                        {"product", OrNull(Port.Product)},
                        {"serial", OrNull(Port.Serial)},
                        {"heldBy", Holders}});
    }
    // With no ports the output is "[]", so a JSON reader always gets an array. Text mode reports
    // an empty list on the error stream instead.
    Out << List.dump() << '\n';
}

void AddPortsCommand(CLI::App& App, TCommandAction& Action)
{
    // Shared, so the options outlive this function: both the parse callback and the later action
    // hold them.
    auto Options = std::make_shared<TPortsOptions>();
    CLI::App* Command = App.add_subcommand("ports", "List the serial ports of this machine");
    Command->footer(
        "Ports are found through the system's device manager (libudev); none is opened, so no device is\n"
        "reset by it. Each port shows its stable name under /dev/serial/by-id, its driver, USB vendor:product,\n"
        "maker, product and serial number where known, and the programs that have it open.");
    Command->add_flag("--json", Options->Json, "Print one JSON array");
    Command->add_option("--by-id-dir", Options->ByIdDir, "Where the stable port names are")
        ->type_name("DIR")
        ->default_str(Options->ByIdDir);
    // After parsing, this only stores the work in Action. The ports are listed when the caller
    // runs Action with its IO.
    Command->callback([Options, &Action] {
        Action = [Options](TCommandIO& IO) {
            TPortWatcherOptions WatcherOptions;
            WatcherOptions.ByIdDir = Options->ByIdDir;
            // The watcher is a temporary that is asked once, through the udev source.
            const TSerialPortInfos Ports = TPortWatcher(MakeUdevPortSource(), WatcherOptions).Ports();
            if (Options->Json)
                PrintPortsJson(Ports, IO.Out);
            else if (Ports.empty())
                IO.Err << "No serial ports found\n";
            else
                PrintPorts(Ports, IO.Out);
            // Finding no ports still exits with success.
            return ExitSuccess;
        };
    });
}

}  // namespace zelvo::cli
