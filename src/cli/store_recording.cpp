/*
 * Turns the --store and --keep-days options into a store path and opens a TStoreRecorder for a
 * polling command, sending its status texts to standard error and its commit notices, in JSON
 * mode, to standard output. StorePathOf resolves the path, falling back to the default store.
 * TStoreRecording builds the recorder, records the settings text and pumps once. The command's
 * loop then calls Pump on the main thread after each wake so the writer's results are handed on,
 * and Finish at the end flushes with a bounded wait and prints the totals.
 */
#include "cli/store_recording.h"

#include "cli/arguments.h"
#include "common/time_formats.h"
#include "modbus/main_thread_dispatcher.h"
#include "store/settings_text.h"
#include "store/store_location.h"
#include "store/store_recorder.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <chrono>

namespace zelvo::cli {

namespace {

// How long the end of a command waits for the last batch.
constexpr std::chrono::seconds FinishWait{15};

}  // namespace

CLI::Option* AddStoreOption(CLI::App& Command, TStoreOptions& Options, const std::string& Description)
{
    // expected(0, 1) lets --store stand without a value, leaving Path empty so the default file is
    // chosen later; the Option pointer is kept so StorePathOf can tell "not given" from "given
    // without FILE".
    Options.Option = Command.add_option("--store", Options.Path, Description)->expected(0, 1)->type_name("[FILE]");
    // Accepts 1 to 36500 days; default_str only sets the text shown in help, while the value used
    // without the option is the KeepDays initializer.
    AddNumber(Command, "--keep-days", Options.KeepDays, 1, 36500,
              "With --store: keep raw readings DAYS days (their one-minute aggregates ten years)")
        ->type_name("DAYS")
        ->default_str("90");
    return Options.Option;
}

std::string StorePathOf(const TStoreOptions& Options)
{
    // An empty result means no store is kept; a null Option, when AddStoreOption was never called,
    // counts as not given.
    if (!Options.Option || Options.Option->count() == 0)
        return {};
    const std::string Path = StoreFileToQuery(Options.Path);
    // MakeStoreFolder is called only when the default path was chosen; a named file is used as
    // given.
    if (Options.Path.empty())
        MakeStoreFolder(Path);
    return Path;
}

std::string StoreFileToQuery(const std::string& Given)
{
    if (!Given.empty())
        return Given;
    const std::string Default = DefaultStorePath();
    if (Default.empty())
        throw TUsageError("--store: no data folder is known ($XDG_DATA_HOME and $HOME are unset): name the file");
    return Default;
}

std::string StoreSettingsText(const std::string& Command, const TLineOptions& Line, bool Ascii,
                              const std::vector<uint8_t>& Addresses, std::optional<uint32_t> PollMs,
                              uint32_t StaleAfterSeconds)
{
    return SettingsInUseText({Command, Line.Tcp, Line.Port, Ascii, Line.Baud, Addresses, PollMs, StaleAfterSeconds});
}

TStoreRecording::TStoreRecording(TPollService& Service, const std::string& Path, uint32_t KeepDays,
                                 const std::string& Settings, bool Json, TCommandIO& IO)
    : FIO(IO), FJson(Json)
{
    // With an empty path no recorder exists: Active is false, and Pump and Finish do nothing.
    if (Path.empty())
        return;
    TStoreWriterOptions Options;
    Options.Retention.Readings = std::chrono::days(KeepDays);
    // The command's loop looks at the store when it wakes.
    Options.Wake = [] { rezidiz::TMainThreadDispatcher::Instance().Wake(); };
    FRecorder = std::make_unique<TStoreRecorder>(Service, Path, Options);
    // The handles are kept in FListeners, which is declared after FRecorder and so is destroyed
    // before it, dropping the subscriptions before the recorder goes.
    FListeners.push_back(
        FRecorder->StatusChanged.Add([this](const std::string& Text) { FIO.Err << Text << std::endl; }));
    FListeners.push_back(FRecorder->Stored.Add([this](const TStoreFigures& Figures) {
        if (!FJson)
            return;
        nlohmann::ordered_json Stored{{"readings", Figures.StoredReadings},
                                      {"events", Figures.StoredEvents},
                                      {"dropped", Figures.Dropped}};
        // lastHostTime is given only once some reading was stored; before that it is null.
        Stored["lastHostTime"] = Figures.StoredReadings
                                     ? nlohmann::ordered_json(IsoLocalTime(std::chrono::system_clock::time_point(
                                           std::chrono::milliseconds(Figures.LastStoredHostMs))))
                                     : nlohmann::ordered_json(nullptr);
        FIO.Out << nlohmann::ordered_json{{"stored", Stored}}.dump() << std::endl;
    }));
    // The settings are recorded right after opening, and the first Pump hands on whatever the
    // writer has already reported.
    FRecorder->RecordSettings(Settings);
    FRecorder->Pump();
}

TStoreRecording::~TStoreRecording() = default;

void TStoreRecording::Pump()
{
    if (FRecorder)
        FRecorder->Pump();
}

void TStoreRecording::Finish()
{
    if (!FRecorder)
        return;
    // Flush waits at most FinishWait, 15 seconds; false means some readings are still queued. The
    // Pump afterwards lets the listeners see the last commit before the figures are read.
    const bool AllStored = FRecorder->Writer().Flush(FinishWait);
    FRecorder->Pump();
    const TStoreFigures Figures = FRecorder->Figures();
    FIO.Err << "Stored " << Figures.StoredReadings << " readings and " << Figures.StoredEvents
            << " journal events in " << FRecorder->Path();
    if (Figures.Dropped)
        FIO.Err << ", " << Figures.Dropped << " readings dropped while storing was stopped";
    // For example, 120 readings added and 100 stored through gives "20 not stored".
    if (!AllStored)
        FIO.Err << ", " << (Figures.Added - Figures.StoredThrough) << " not stored";
    FIO.Err << std::endl;
}

}  // namespace zelvo::cli
