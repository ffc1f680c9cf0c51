// zelvo-modbus scan: finds the devices on a line by asking each address for
// the generation register, for the chosen protocols and rates.

#include "cli/commands.h"
#include "cli/link_options.h"
#include "cli/numbers.h"
#include "cli/stop_signals.h"
#include "common/address_list.h"
#include "device/bus_scanner.h"
#include "modbus/event_loop.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zelvo::cli {

namespace {

using TJson = nlohmann::ordered_json;

// Filled by the option callbacks of AddScanCommand; RunScan merges Line's port into a copy of
// Scan, and Json picks one JSON object per line over text.
struct TScanCommandOptions {
    TScanOptions Scan;
    TLineOptions Line;
    bool Json = false;
};

// Any protocol other than ASCII or TCP is named "rtu".
const char* ProtocolName(TModbusProtokoll Protocol)
{
    return Protocol == mbpAscii ? "ascii" : Protocol == mbpTCP ? "tcp" : "rtu";
}

std::string HitLine(const TScanHit& Hit)
{
    std::ostringstream Line;
    Line << "address " << int(Hit.Address) << "  " << ProtocolName(Hit.Protocol) << "  ";
    // A TCP hit has no serial rate, so the baud field is left out of its line.
    if (Hit.Protocol != mbpTCP)
        Line << Hit.BaudRate << " baud  ";
    // An empty Generation means the address answered register 90 with an exception; e.g. a hit at
    // 5 over RTU at 9600 with generation 3 prints "address 5  rtu  9600 baud  <Type> (register 90:
    // 3)".
    if (Hit.Generation)
        Line << Hit.Type << " (register 90: " << *Hit.Generation << ")";
    else
        Line << "answers with an exception to register 90";
    return Line.str();
}

TJson HitJson(const TScanHit& Hit)
{
    // Same cases as HitLine, with null for the missing baud or generation instead of leaving the
    // key out.
    return {{"address", Hit.Address},
            {"protocol", ProtocolName(Hit.Protocol)},
            {"baud", Hit.Protocol == mbpTCP ? TJson(nullptr) : TJson(Hit.BaudRate)},
            {"generation", Hit.Generation ? TJson(*Hit.Generation) : TJson(nullptr)},
            {"type", Hit.Type},
            {"gasMonitor", Hit.GasMonitor}};
}

// "1-3,7": the addresses, ascending, runs joined.
std::string AddressRanges(std::vector<uint8_t> Addresses)
{
    // The vector is taken by value, so sorting leaves the caller's list alone. Trace for
    // {7,1,2,3}: sorted 1,2,3,7; at i=0 j climbs to 2, giving "1-3"; at i=3 no neighbour follows,
    // giving ",7".
    std::sort(Addresses.begin(), Addresses.end());
    std::string Text;
    for (size_t i = 0; i < Addresses.size();) {
        size_t j = i;
        // Addresses[j] + 1 is computed as int, so address 255 cannot wrap around to 0 and wrongly
        // join a run.
        while (j + 1 < Addresses.size() && Addresses[j + 1] == Addresses[j] + 1)
            ++j;
        Text += (Text.empty() ? "" : ",") + std::to_string(Addresses[i]);
        if (j > i)
            Text += "-" + std::to_string(Addresses[j]);
        i = j + 1;
    }
    return Text;
}

// The responders that are no gas monitor, after those that are: each on a
// line of its own, or, where many answer at one protocol and rate (a device
// that answers at every address, say), their addresses on one line.
void PrintOtherResponders(const std::vector<TScanHit>& Hits, std::ostream& Out)
{
    // Up to this many responders at one protocol and rate are listed one per line; more are
    // collapsed into one line of address ranges.
    constexpr size_t MostListed = 3;
    // Pointers into Hits, valid only while the caller's vector is not changed.
    std::vector<const TScanHit*> Others;
    for (const TScanHit& Hit : Hits)
        if (!Hit.GasMonitor)
            Others.push_back(&Hit);
    if (Others.empty())
        return;
    Out << "Other responders, no gas monitor:\n";
    // Marks responders already printed in an earlier group, so each protocol/rate group is printed
    // once, at the place of its first member.
    std::vector<bool> Done(Others.size());
    for (size_t i = 0; i < Others.size(); ++i) {
        if (Done[i])
            continue;
        std::vector<size_t> Group;
        // Starting at i is enough: any earlier responder with this protocol and rate would already
        // have pulled i into its own group and marked it Done.
        for (size_t j = i; j < Others.size(); ++j)
            if (Others[j]->Protocol == Others[i]->Protocol && Others[j]->BaudRate == Others[i]->BaudRate)
                Group.push_back(j);
        if (Group.size() <= MostListed) {
            for (const size_t j : Group)
                Out << "  " << HitLine(*Others[j]) << '\n';
        } else {
            std::vector<uint8_t> Addresses;
            for (const size_t j : Group)
                Addresses.push_back(Others[j]->Address);
            // E.g. five RTU responders at 9600 on addresses 1-5 print "addresses 1-5  rtu  9600
            // baud  (5 answers)".
            Out << "  addresses " << AddressRanges(Addresses) << "  " << ProtocolName(Others[i]->Protocol) << "  "
                << Others[i]->BaudRate << " baud  (" << Group.size() << " answers)\n";
        }
        for (const size_t j : Group)
            Done[j] = true;
    }
    Out.flush();
}

// "12/247  0:02 left", rewritten in place.
std::string ProgressLine(const TScanProgress& Progress)
{
    // Seconds are truncated, so 125.9 s left shows as "2:05".
    const auto Seconds = std::chrono::duration_cast<std::chrono::seconds>(Progress.Left).count();
    char Text[64];
    // The leading \r returns to the line start so each call overwrites the last one; the trailing
    // space covers one leftover character from a longer earlier line.
    std::snprintf(Text, sizeof Text, "\r%zu/%zu  %lld:%02lld left ", Progress.Done, Progress.Total,
                  static_cast<long long>(Seconds / 60), static_cast<long long>(Seconds % 60));
    return Text;
}

std::vector<std::string> SplitList(const std::string& Text)
{
    std::vector<std::string> Items;
    std::stringstream In(Text);
    // "a,,b" yields an empty middle item and an empty Text yields none; a trailing comma adds no
    // empty item, because getline fails at end of input.
    for (std::string Item; std::getline(In, Item, ',');)
        Items.push_back(Item);
    return Items;
}

// Runs the scan on the main thread's event loop and returns when OnFinished has fired; an error
// message from the scanner is thrown only after the responders found so far have been printed.
int RunScan(const TScanCommandOptions& Options, TCommandIO& IO)
{
    // Before the link's worker starts, so that the signals reach the watcher only.
    TStopSignals Stop;
    // A progress line only for a person watching a terminal.
    const bool ShowProgress = &IO.Err == &std::cerr && ::isatty(STDERR_FILENO);
    TBusScanner Scanner;
    std::string Error;
    bool Finished = false;
    // Gas monitors as they are found; in text, other responders after them.
    Scanner.OnFound = [&](const TScanHit& Hit) {
        // In text mode only gas monitors are printed as they arrive, and the rest wait for
        // PrintOtherResponders; in JSON mode every hit is printed at once.
        if (!Options.Json && !Hit.GasMonitor)
            return;
        if (ShowProgress)
            IO.Err << "\r\033[K" << std::flush;
        if (Options.Json)
            IO.Out << HitJson(Hit).dump() << std::endl;
        else
            IO.Out << HitLine(Hit) << std::endl;
    };
    Scanner.OnProgress = [&](const TScanProgress& Progress) {
        if (ShowProgress)
            IO.Err << ProgressLine(Progress) << std::flush;
    };
    // An empty message means the scan ended without error; a nonempty one is thrown after the
    // loop.
    Scanner.OnFinished = [&](const std::string& Message) {
        Error = Message;
        Finished = true;
    };
    // Options is const, so the port is set on a copy of the scan options.
    TScanOptions Scan = Options.Scan;
    Scan.Port = Options.Line.Port;
    Scanner.SetTcpLink(TcpLinkOf(Options.Line));
    Scanner.Start(Scan);
    while (!Finished) {
        if (Stop.Requested())
            Scanner.Cancel();
        // RunUntil returns once the scan finishes, when a stop has arrived but has not yet been
        // passed on as Cancel, or after a second. After Cancel, a pending stop no longer ends the
        // wait, so the loop waits for the scanner's OnFinished instead of spinning.
        rezidiz::RunUntil([&] { return Finished || (Stop.Requested() && !Scanner.Cancelled()); },
                          std::chrono::seconds(1));
    }
    if (ShowProgress)
        IO.Err << "\r\033[K" << std::flush;
    if (!Options.Json)
        PrintOtherResponders(Scanner.Hits(), IO.Out);
    if (!Error.empty())
        throw std::runtime_error(Error);
    const bool GasMonitor = std::any_of(Scanner.Hits().begin(), Scanner.Hits().end(),
                                        [](const TScanHit& Hit) { return Hit.GasMonitor; });
    // After a cancel, the responders found so far are all the output, with no "none answered"
    // message.
    if (Scanner.Hits().empty() && !Scanner.Cancelled())
        IO.Err << "No device answered\n";
    else if (!GasMonitor && !Scanner.Cancelled())
        IO.Err << "No gas monitor answered\n";
    // Any responder at all counts as success, even when none of them is a gas monitor.
    return Scanner.Hits().empty() ? ExitFailedRequest : ExitSuccess;
}

}  // namespace

void AddScanCommand(CLI::App& App, TCommandAction& Action)
{
    // Shared by the option callbacks and the stored action, so the options outlive this function
    // until the command runs.
    auto Options = std::make_shared<TScanCommandOptions>();
    CLI::App* Command = App.add_subcommand("scan", "Find the devices on a line");
    Command->footer(
        "Asks every address for holding register 90 (the device generation), once per protocol and rate,\n"
        "and prints each gas monitor that answers (its generation marker in register 90): address, protocol,\n"
        "rate and generation. Other responders (an exception, another value) follow under a heading of their\n"
        "own; with --json every responder is one object, \"gasMonitor\" telling which. SIGINT or SIGTERM ends\n"
        "the scan early.\n"
        "Exit status: 0 a device answered, 1 none did, 2 a usage or link error.");
    // The port alone: the scan chooses protocols and rates itself (--modes,
    // --bauds) and opens its own line.
    AddLineOptions(*Command, Options->Line, {.Mode = false, .Format = false, .Timing = false, .FrameEnd = false});
    Command->add_option_function<std::string>(
               "--addresses",
               [Options](const std::string& Text) {
                   try {
                       // Addresses outside 1-247 or a malformed list raise invalid_argument, which
                       // is rethrown as a CLI11 validation error so it is reported as a usage
                       // error.
                       Options->Scan.Addresses = ParseAddressList(Text, 1, 247);
                   } catch (const std::invalid_argument& E) {
                       throw CLI::ValidationError("--addresses", E.what());
                   }
               },
               "Addresses to try, e.g. 1-247 or 1-10,20")
        ->type_name("LIST")
        ->default_str("1-247");
    Command->add_option_function<std::string>(
               "--bauds",
               [Options](const std::string& Text) {
                   // The given list replaces the default rates instead of adding to them.
                   Options->Scan.BaudRates.clear();
                   for (const std::string& Item : SplitList(Text))
                       Options->Scan.BaudRates.push_back(ParseNumber(Item, 1, 4000000, "--bauds"));
               },
               "Rates to try, e.g. 9600,19200,38400,57600,115200")
        ->type_name("LIST")
        ->default_str("9600");
    Command->add_option_function<std::string>(
               "--modes",
               [Options](const std::string& Text) {
                   Options->Scan.Protocols.clear();
                   for (const std::string& Item : SplitList(Text)) {
                       // Only serial framings are accepted here; a scan does not choose TCP from
                       // this option.
                       if (Item != "rtu" && Item != "ascii")
                           throw CLI::ValidationError("--modes", "rtu and/or ascii, as in rtu,ascii: " + Text);
                       Options->Scan.Protocols.push_back(Item == "ascii" ? mbpAscii : mbpRTU);
                   }
               },
               "Protocols to try: rtu, ascii or rtu,ascii")
        ->type_name("LIST")
        ->default_str("rtu");
    Command->add_option_function<std::string>(
               "--timeout",
               [Options](const std::string& Text) {
                   // 1-60000 ms, so neither zero nor more than a minute per address.
                   Options->Scan.Timeout = std::chrono::milliseconds(ParseNumber(Text, 1, 60000, "--timeout"));
               },
               "How long to wait for each address, ms")
        ->type_name("MS")
        ->default_str("100");
    Command->add_flag("--json", Options->Json, "Print one JSON object per device");
    // Runs only when "scan" is on the command line; it stores the work in Action, to be run once
    // parsing is done.
    Command->callback([Options, &Action] { Action = [Options](TCommandIO& IO) { return RunScan(*Options, IO); }; });
}

}  // namespace zelvo::cli
