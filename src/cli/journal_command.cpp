// zelvo-modbus journal: the events a store keeps (filtered by time, kind,
// address, sensor and text), and the technician's side: `journal add`
// records a bump test or a calibration, `journal interval` sets how often a
// sensor needs one, `journal due` tells what is due.

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/store_output.h"
#include "cli/store_recording.h"
#include "cli/time_argument.h"
#include "common/csv_format.h"
#include "store/store.h"
#include "store/store_location.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::cli {

namespace {

// Options of the plain `journal` listing. An empty string or unset optional adds no filter. Limit
// stays 0 unless --limit is given, because that option only takes 1 and up. The output form
// depends on Json alone: Csv only gives --csv a target, and CSV is printed whenever Json is false.
struct TJournalOptions {
    std::string Store;
    std::string From;
    std::string To;
    std::vector<std::string> Kinds;
    std::optional<uint8_t> Address;
    std::optional<uint8_t> Sensor;
    std::string Search;
    uint32_t Limit = 0;
    bool Json = false;
    bool Csv = false;
};

// Options shared by `journal add`, `journal interval` and `journal due`, each of which gets its
// own instance. The Address and Sensor defaults are never used by add or interval, because both
// mark --address and --sensor as required. Due does not register those options at all. Days 0
// means the interval is removed, and At starts as "now" for ParseTimeArgument.
struct TRecordOptions {
    std::string Store;
    uint8_t Address = 3;
    uint8_t Sensor = 1;
    TJournalKind Kind = TJournalKind::BumpTest;
    std::string Result;
    std::string By;
    std::string Note;
    std::string At = "now";
    double Days = 0;
    bool Json = false;
    bool Csv = false;
};

// The only words `add` and `interval` accept for --kind. Events of the other journal kinds cannot
// be recorded or given an interval through these subcommands.
const TNamedValues<TJournalKind> MaintenanceKinds{{"bump-test", TJournalKind::BumpTest},
                                                  {"calibration", TJournalKind::Calibration}};

// The kind names listed here should match what JournalKindOf accepts, since RunJournal rejects any
// other word as a usage error.
const char* const JournalFooter =
    "Prints the journal of a store, oldest first: relay bits switching (relay 0..8), sensor statuses\n"
    "changing (sensor 1..8), the data's freshness (live, stale, no-link), device restarts (the read counter\n"
    "starting again), clock jumps, the line opened, closed, lost, waiting for its adapter and back, the\n"
    "settings in use changed, and bump tests and calibrations. --kind takes relay, sensor, freshness,\n"
    "restart, clock, link, settings, bump-test, calibration (several, or a comma list); --search finds the\n"
    "text as typed in the state, detail or person. Times as for `history`. Without --store the default\n"
    "store. `journal add` records a bump test or calibration, `journal interval` sets how often a sensor\n"
    "needs one, `journal due` lists what is due or overdue.\n"
    "Exit status: 0 done, 2 a usage error or a store that cannot be used.";

// --csv excludes --json, so giving both is a parse error. With neither, Json stays false and the
// output is CSV.
void AddOutputFlags(CLI::App& Command, bool& Json, bool& Csv)
{
    auto* JsonFlag = Command.add_flag("--json", Json, "One JSON object a line");
    Command.add_flag("--csv", Csv, "CSV with a header line (the default)")->excludes(JsonFlag);
}

int RunJournal(const TJournalOptions& Options, TCommandIO& IO)
{
    // Taken once, so --from and --to are both resolved against the same instant.
    const int64_t Now = UnixMsOf(std::chrono::system_clock::now());
    TJournalFilter Filter;
    if (!Options.From.empty())
        Filter.FromMs = ParseTimeArgument(Options.From, Now, "--from");
    if (!Options.To.empty())
        Filter.ToMs = ParseTimeArgument(Options.To, Now, "--to");
    // CLI11 has already split comma lists, so each word here is a single name. An unknown one
    // stops the command before the store is opened.
    for (const std::string& Name : Options.Kinds) {
        const auto Kind = JournalKindOf(Name);
        if (!Kind)
            throw TUsageError("--kind: " + Name + " is no kind of event");
        Filter.Kinds.push_back(*Kind);
    }
    Filter.Address = Options.Address;
    Filter.Sensor = Options.Sensor;
    Filter.Search = Options.Search;
    Filter.Limit = Options.Limit;
    // Opened read-only through the query path; an empty --store resolves to the default store.
    const TStore Store(StoreFileToQuery(Options.Store));
    // The CSV header is printed even when no event matches. JSON has no header, just one object
    // per line.
    if (!Options.Json)
        IO.Out << CsvLine(JournalCsvHeader());
    for (const TJournalEvent& Event : Store.Journal(Filter)) {
        if (Options.Json)
            IO.Out << JournalJson(Event).dump() << '\n';
        else
            IO.Out << CsvLine(JournalCsvFields(Event));
    }
    IO.Out << std::flush;
    return ExitSuccess;
}

// A record may go into a store nobody has polled into yet.
std::string StoreFileToRecord(const std::string& Given)
{
    // Only the default store gets its folder made, so a first record there works before anything
    // has polled. An explicit --store path is used as given.
    const std::string Path = StoreFileToQuery(Given);
    if (Given.empty())
        MakeStoreFolder(Path);
    return Path;
}

int RunAdd(const TRecordOptions& Options, TCommandIO& IO)
{
    // Catches an empty name such as `--by ""`, which marking the option required does not rule
    // out.
    if (Options.By.empty())
        throw TUsageError("--by: name who did it");
    TJournalEvent Event;
    // --at defaults to "now", so an event without --at is stamped with the current time.
    Event.TimeMs = ParseTimeArgument(Options.At, UnixMsOf(std::chrono::system_clock::now()), "--at");
    Event.Address = Options.Address;
    Event.Sensor = Options.Sensor;
    Event.Kind = Options.Kind;
    // The result (passed or failed) goes into State, the note into Detail, and the name into
    // Person. These are the same fields --search looks through.
    Event.State = Options.Result;
    Event.Detail = Options.Note;
    Event.Person = Options.By;
    // Created if missing, so a record can start a new store.
    TStore Store(StoreFileToRecord(Options.Store), TStore::TCreate::Yes);
    // Replaced with what the store returns, so the printed row shows the event as stored rather
    // than as built here.
    Event = Store.AddEvent(Event);
    if (Options.Json)
        IO.Out << JournalJson(Event).dump() << std::endl;
    else
        IO.Out << CsvLine(JournalCsvHeader()) << CsvLine(JournalCsvFields(Event)) << std::flush;
    return ExitSuccess;
}

int RunInterval(const TRecordOptions& Options, TCommandIO& IO)
{
    TStore Store(StoreFileToRecord(Options.Store), TStore::TCreate::Yes);
    // With Days 0 the interval is passed as nullopt, which is how --days 0 removes it. The
    // 0..36500 range was already checked while parsing.
    Store.SetInterval(Options.Address, Options.Sensor, Options.Kind,
                      Options.Days > 0 ? std::optional<double>(Options.Days) : std::nullopt);
    // Written to Err, so Out stays empty. std::to_string prints a double with six decimals: --days
    // 30 reads "30.000000 days".
    IO.Err << JournalKindName(Options.Kind) << " interval of sensor " << int(Options.Sensor) << " at address "
           << int(Options.Address) << ": " << (Options.Days > 0 ? std::to_string(Options.Days) + " days" : "none")
           << std::endl;
    return ExitSuccess;
}

int RunDue(const TRecordOptions& Options, TCommandIO& IO)
{
    // Not created when missing, unlike add and interval, because listing only reads.
    const TStore Store(StoreFileToQuery(Options.Store));
    if (!Options.Json)
        IO.Out << CsvLine(MaintenanceCsvHeader());
    // What is due is judged against the current time, taken once for the whole list.
    for (const TSensorMaintenance& Item : Store.Maintenance(UnixMsOf(std::chrono::system_clock::now()))) {
        if (Options.Json)
            IO.Out << MaintenanceJson(Item).dump() << '\n';
        else
            IO.Out << CsvLine(MaintenanceCsvFields(Item));
    }
    IO.Out << std::flush;
    return ExitSuccess;
}

void AddStoreFileOption(CLI::App& Command, std::string& Store)
{
    Command.add_option("--store", Store, "The store file (default: the store in the data folder)")->type_name("FILE");
}

void AddSensorOptions(CLI::App& Command, TRecordOptions& Options)
{
    // All three are required. The address is 1..255 and the sensor 1..SensorCount, both
    // range-checked by AddNumber while parsing.
    AddNumber(Command, "--address", Options.Address, 1, 255, "The device's address")->required();
    AddNumber(Command, "--sensor", Options.Sensor, 1, SensorCount, "The sensor, 1-8")->required();
    AddChoice(Command, "--kind", Options.Kind, MaintenanceKinds, "bump-test or calibration")->required();
}

}  // namespace

void AddJournalCommand(CLI::App& App, TCommandAction& Action)
{
    // Held by shared_ptr so the options outlive this function inside the callbacks and the Action
    // they set.
    auto Options = std::make_shared<TJournalOptions>();
    CLI::App* Command = App.add_subcommand("journal", "Print the journal of a store, or add to it");
    Command->footer(JournalFooter);
    // `journal` alone lists events; `journal add`, `interval` or `due` may follow, at most one.
    Command->require_subcommand(0, 1);
    AddStoreFileOption(*Command, Options->Store);
    Command->add_option("--from", Options->From, "From this time on")->type_name("TIME");
    Command->add_option("--to", Options->To, "Before this time")->type_name("TIME");
    // The comma delimiter and TakeAll together make `--kind relay,clock` and `--kind relay --kind
    // clock` give the same two words.
    Command->add_option("--kind", Options->Kinds, "Only events of these kinds")
        ->type_name("KIND")
        ->delimiter(',')
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    AddNumber(*Command, "--address", Options->Address, 1, 255, "Only events of this device");
    AddNumber(*Command, "--sensor", Options->Sensor, 1, SensorCount, "Only events of this sensor, 1-8");
    Command->add_option("--search", Options->Search, "Only events whose state, detail or person holds TEXT")
        ->type_name("TEXT");
    AddNumber(*Command, "--limit", Options->Limit, 1, UINT32_MAX, "At most N events");
    AddOutputFlags(*Command, Options->Json, Options->Csv);
    // The listing is chosen only when no subcommand was given. This keeps `journal` from
    // overwriting the Action a subcommand's callback set, whichever of the two runs last.
    Command->callback([Options, Command, &Action] {
        if (Command->get_subcommands().empty())
            Action = [Options](TCommandIO& IO) { return RunJournal(*Options, IO); };
    });

    // A separate options object for each subcommand, so values parsed for one never reach another.
    auto Record = std::make_shared<TRecordOptions>();
    CLI::App* Add = Command->add_subcommand("add", "Record a bump test or a calibration of a sensor");
    AddStoreFileOption(*Add, Record->Store);
    AddSensorOptions(*Add, *Record);
    Add->add_option("--result", Record->Result, "passed or failed")
        ->required()
        ->check(CLI::IsMember({"passed", "failed"}));
    Add->add_option("--by", Record->By, "Who did it")->required()->type_name("NAME");
    Add->add_option("--note", Record->Note, "A note")->type_name("TEXT");
    Add->add_option("--at", Record->At, "When it was done (default: now)")->type_name("TIME");
    AddOutputFlags(*Add, Record->Json, Record->Csv);
    Add->callback([Record, &Action] { Action = [Record](TCommandIO& IO) { return RunAdd(*Record, IO); }; });

    auto Interval = std::make_shared<TRecordOptions>();
    CLI::App* SetInterval =
        Command->add_subcommand("interval", "Set how often a sensor needs a bump test or a calibration");
    AddStoreFileOption(*SetInterval, Interval->Store);
    AddSensorOptions(*SetInterval, *Interval);
    SetInterval->add_option("--days", Interval->Days, "Every DAYS days; 0 removes the interval")
        ->required()
        ->type_name("DAYS")
        ->check(CLI::Range(0.0, 36500.0));
    SetInterval->callback(
        [Interval, &Action] { Action = [Interval](TCommandIO& IO) { return RunInterval(*Interval, IO); }; });

    auto Due = std::make_shared<TRecordOptions>();
    CLI::App* ListDue = Command->add_subcommand("due", "List the sensors' bump tests and calibrations and what is due");
    AddStoreFileOption(*ListDue, Due->Store);
    AddOutputFlags(*ListDue, Due->Json, Due->Csv);
    // `due` takes only --store and the output flags; the rest of its TRecordOptions stays at its
    // defaults.
    ListDue->callback([Due, &Action] { Action = [Due](TCommandIO& IO) { return RunDue(*Due, IO); }; });
}

}  // namespace zelvo::cli
