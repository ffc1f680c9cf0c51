// zelvo-modbus history: the readings a store keeps of one address over a
// time range, raw or as aggregates over spans of whole minutes, in CSV or
// JSON.

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/store_output.h"
#include "cli/store_recording.h"
#include "cli/time_argument.h"
#include "common/csv_format.h"
#include "store/store.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace zelvo::cli {

namespace {

// Milliseconds in 24 hours: the default length of the window before --to.
constexpr int64_t DayMs = 86400000;

struct THistoryOptions {
    std::string Store;
    // The option limits this to 1..255.
    uint8_t Address = 3;
    std::string From;
    // Parsed like any TIME; "now" is the moment the run starts.
    std::string To = "now";
    // Empty means raw readings; otherwise it is the span of the aggregates.
    std::string Every;
    bool Json = false;
    // CSV follows from Json being false; this flag only excludes --json.
    bool Csv = false;
};

const char* const HistoryFooter =
    "Prints the readings the store keeps of one device, oldest first: every good read (as long as the\n"
    "raw readings are kept, 90 days) or, with --every, spans of whole minutes with each sensor's lowest,\n"
    "highest and mean value, the number of readings and the last status (kept ten years). Times are\n"
    "local: 2026-12-15, 2026-12-15T08:00, 2026-12-15 08:00:30, now, or back from now: -90s, -30m, -24h,\n"
    "-7d. Without --from the 24 hours before --to (default now). Without --store the default store,\n"
    "$XDG_DATA_HOME/ZelvoDatenlogger/store.db (~/.local/share/... without it). CSV is the default; --json\n"
    "prints one object a line.\n"
    "Exit status: 0 printed (also when nothing was in the range), 2 a usage error or a store that cannot\n"
    "be read.";

int RunHistory(const THistoryOptions& Options, TCommandIO& IO)
{
    // Now is read once, so relative times in --to and --from share one reference; for example,
    // --from -30m --to -10m gives a 20-minute window.
    const int64_t Now = UnixMsOf(std::chrono::system_clock::now());
    const int64_t To = ParseTimeArgument(Options.To, Now, "--to");
    // Without --from, the window is the day before whatever To resolved to, which need not be now.
    const int64_t From = Options.From.empty() ? To - DayMs : ParseTimeArgument(Options.From, Now, "--from");
    const std::optional<int64_t> Every =
        Options.Every.empty() ? std::nullopt : std::optional<int64_t>(ParseSpanArgument(Options.Every, "--every"));
    // An empty --store goes to StoreFileToQuery, which picks the default store.
    const TStore Store(StoreFileToQuery(Options.Store));
    if (Every) {
        // The CSV header is printed even when the range holds nothing; JSON then prints no lines
        // at all.
        if (!Options.Json)
            IO.Out << CsvLine(AggregateCsvHeader());
        for (const TStoredAggregate& Aggregate : Store.Aggregates(Options.Address, From, To, *Every)) {
            if (Options.Json)
                IO.Out << AggregateJson(Aggregate).dump() << '\n';
            else
                IO.Out << CsvLine(AggregateCsvFields(Aggregate));
        }
    } else {
        if (!Options.Json)
            IO.Out << CsvLine(ReadingCsvHeader());
        // Readings are printed one at a time as the store hands them over, not collected first.
        Store.ForEachReading(Options.Address, From, To, [&](const TStoredReading& Reading) {
            if (Options.Json)
                IO.Out << ReadingJson(Reading).dump() << '\n';
            else
                IO.Out << CsvLine(ReadingCsvFields(Reading));
        });
    }
    // Lines end in '\n' rather than endl, so one flush at the end pushes them all out.
    IO.Out << std::flush;
    return ExitSuccess;
}

}  // namespace

void AddHistoryCommand(CLI::App& App, TCommandAction& Action)
{
    auto Options = std::make_shared<THistoryOptions>();
    CLI::App* Command = App.add_subcommand("history", "Print the readings a store keeps of a device");
    Command->footer(HistoryFooter);
    Command->add_option("--store", Options->Store, "The store file (default: the store in the data folder)")
        ->type_name("FILE");
    // Required, from 1 to 255.
    AddNumber(*Command, "--address", Options->Address, 1, 255, "The device's address")->required();
    Command->add_option("--from", Options->From, "From this time on (default: 24 h before --to)")->type_name("TIME");
    Command->add_option("--to", Options->To, "Before this time (default: now)")->type_name("TIME");
    Command->add_option("--every", Options->Every, "Aggregates over spans of this many minutes: 1m, 15m, 1h, 1d")
        ->type_name("SPAN");
    auto* Json = Command->add_flag("--json", Options->Json, "One JSON object a line");
    // --csv and --json cannot be given together.
    Command->add_flag("--csv", Options->Csv, "CSV with a header line (the default)")->excludes(Json);
    Command->callback([Options, &Action] {
        // The callback only stores the action; RunHistory runs later, with the command's IO.
        Action = [Options](TCommandIO& IO) { return RunHistory(*Options, IO); };
    });
}

}  // namespace zelvo::cli
