// zelvo-modbus device: reads a Zelvo gas monitor through the device component
// (the same link commands the viewer's grid uses) and prints its decoded
// state, or one register; once, or every --poll ms until SIGINT or SIGTERM.

#include "cli/address_list.h"
#include "cli/arguments.h"
#include "cli/command_metrics.h"
#include "cli/commands.h"
#include "cli/device_recording.h"
#include "cli/line_poll_loop.h"
#include "cli/link_options.h"
#include "cli/stop_signals.h"
#include "cli/store_recording.h"
#include "common/time_formats.h"
#include "device/state_report.h"
#include "device/zelvo_modbus.h"
#include "modbus/event_loop.h"
#include "ports/port_watcher.h"
#include "recording/poll_report.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"
#include "traffic/traffic_format.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zelvo::cli {

namespace {

using TJson = nlohmann::ordered_json;
using TClock = std::chrono::steady_clock;

// These are the parsed arguments of the device command. The defaults are one device at address 3,
// the whole image, a single read, and data called stale after 10 s.
struct TDeviceOptions {
    TModbusProtokoll Protocol = mbpRTU;
    TLineOptions Line;  // an empty port: the first port found
    std::vector<uint8_t> Addresses{3};
    std::optional<uint16_t> Register;
    std::optional<uint32_t> Poll;
    // Run multiplies this by 1000 in 32-bit arithmetic. The option's range of 1-86400 keeps the
    // product below 86,400,000.
    uint32_t StaleAfter = 10;  // seconds
    bool Json = false;
    TRecordingOptions Recording;
    TStoreOptions Store;
    bool Trace = false;
    bool Reconnect = false;
    std::string ByIdDir = TPortWatcherOptions().ByIdDir;
    std::string Metrics;  // [HOST:]PORT; empty: no endpoint
};

const char* const DeviceFooter =
    "Reads the device's 100 holding registers and prints what they mean: protocol, port and address, the\n"
    "device generation, relay and timer bits, flow, time of the last data set, read counter, the eight\n"
    "sensors and the registers in hexadecimal. The line is 9600 baud, 8N1 for RTU and 7E1 for ASCII,\n"
    "unless the line options say otherwise.\n"
    "Without --port the first serial port found is used. Status texts go to standard error as they come.\n"
    "Several devices on the line (--address 3,5,7 or 3-7) are read in turn, one round per --poll interval;\n"
    "each keeps its own link state, freshness and counters, and each JSON line carries its address. A device\n"
    "lost while others answer is read again only after ten times its last failed read, so that it takes at\n"
    "most a tenth of the line. The readings log then has an address column, the snapshot a section per device.\n"
    "With --poll, each read also reports the host time, its outcome and status, the link (ok, failing after\n"
    "a failed read, lost after 3 or while the line is gone; it is opened again every interval), the data's\n"
    "freshness (live; stale when the data set stands still; unconfirmed after a failed read; no-link once\n"
    "the link is lost; unknown before the first good read), its age and the link counters. A sensor whose\n"
    "status is an error or Unknow has no value: null in JSON. SIGINT or SIGTERM prints the counters\n"
    "last and exits 0 when the last read was good, else 1. With --reconnect an unplugged adapter is found\n"
    "again by its stable identity (by-id name, else USB serial number, else vendor:product on its USB\n"
    "port), also under another name, and reading resumes there.\n"
    "--csv FILE appends a line per good read of the image to a readings log (the header first; an existing\n"
    "log with another header is left alone); --snapshot FILE writes a service snapshot (JSON) when the\n"
    "command ends. Either may be - for standard output, which then carries nothing else.\n"
    "--metrics [HOST:]PORT (with --poll) serves Prometheus metrics of the devices and the process at\n"
    "http://HOST:PORT/metrics, on 127.0.0.1 unless a host is named; the address is said on standard error.\n"
    "--store FILE keeps every good read of each device and a journal of what changed (relays, sensor\n"
    "statuses, freshness, restarts, clock jumps, the line) in a SQLite file; without FILE in\n"
    "$XDG_DATA_HOME/ZelvoDatenlogger/store.db. With --json each commit prints {\"stored\": ...}: every\n"
    "read up to lastHostTime is on the disk. Storing never holds up a read; a full disk or a read-only\n"
    "file stops storing with one line on stderr while the reads go on.\n"
    "Exit status: 0 read, 1 the read got no normal reply, 2 a usage or link error.";

// Runs the device's reads through a poll service and prints each result.
class TDeviceSession {
public:
    // The initializers depend on each other in declaration order. FDevice comes from FSession, and
    // FService is built on FSession. FRecording subscribes to FService, and FQuiet asks FRecording
    // whether "-" took standard output. FStore prints commit lines only for JSON output on a
    // stdout that was not taken. Reordering the members below would break this chain.
    TDeviceSession(const TDeviceOptions& Options, TCommandIO& IO)
        : FOptions(Options), FIO(IO), FDevice(FSession.Device()), FService(FSession, Options.Addresses),
          FRecording(FService, Options.Recording, IO), FQuiet(FRecording.OwnsStandardOutput()),
          FStore(FService, StorePathOf(Options.Store), Options.Store.KeepDays,
                 StoreSettingsText("device", Options.Line, Options.Protocol == mbpAscii, Options.Addresses,
                                   Options.Poll, Options.StaleAfter),
                 Options.Json && !FQuiet, IO)
    {
        // Status texts go to stderr as they arrive, which leaves stdout for results alone.
        FListeners.push_back(FSession.StatusText.Add([this](const std::string& Text) { FIO.Err << Text << std::endl; }));
        if (FOptions.Trace)
            FListeners.push_back(FSession.Traffic().Appended.Add(
                [this](const TTrafficRecord& Record) { FIO.Err << TrafficLine(Record) << std::endl; }));
        // Only a lost line is remembered. Its text stops the single reads early and is raised
        // after cleanup.
        FListeners.push_back(FService.Line.Add([this](const TLineEvent& Event) {
            if (Event.Kind == lkLost)
                FLineLost = Event.Text;
        }));
        // Every finished read passes through Finished, both for single reads and while polling.
        FListeners.push_back(FService.Read.Add([this](const TPollRead& Read) { Finished(Read); }));
    }

    int Run(const TStopSignals* Stop)
    {
        // As the viewer keeps them, so that the state printed names them.
        const auto Tcp = TcpLinkOf(FOptions.Line);
        // A TCP link overrides --protocol. For example, --protocol ascii with a TCP peer still
        // runs as mbpTCP.
        const TModbusProtokoll Protocol = Tcp ? mbpTCP : FOptions.Protocol;
        FDevice.iModbusProtokoll = Protocol;
        FDevice.iModbusAdress = FOptions.Addresses.front();
        if (Tcp)
            FDevice.oTcpLink = *Tcp;
        FDevice.SetLineSettings(Protocol, DeviceLineSettings(FOptions.Line, Protocol));
        if (Tcp)
            FService.SetPort(Tcp->Endpoint.Text());
        else
            FService.SetPort(FOptions.Line.Port.empty() ? FDevice.SelectedComPort() : FOptions.Line.Port);
        // The service calls this opener each time it opens the port, including when it reopens
        // after a loss.
        FService.SetOpener([this](const std::string& Port) { Open(Port); });
        FService.SetRegister(FOptions.Register);
        FService.SetStaleLimit(std::chrono::milliseconds(FOptions.StaleAfter * 1000));
        if (FOptions.Poll)
            FService.SetInterval(std::chrono::milliseconds(*FOptions.Poll));
        // Adapters are followed only with --poll, because a single read has no later round to
        // resume in. The lambda holds the watcher through a shared_ptr, so the watcher lives as
        // long as that callback does.
        if (FOptions.Reconnect && FOptions.Poll) {
            TPortWatcherOptions WatcherOptions;
            WatcherOptions.ByIdDir = FOptions.ByIdDir;
            auto Watcher = std::make_shared<TPortWatcher>(MakeUdevPortSource(), WatcherOptions);
            FService.FollowAdapters([Watcher] { return Watcher->Ports(); }, FOptions.ByIdDir);
        }
        // The endpoint is created before the line opens, so it serves during the first connect. It
        // lives until Run returns, which is after CloseLine. The command's callback already
        // insists on --poll.
        std::unique_ptr<TCommandMetrics> Metrics;
        if (!FOptions.Metrics.empty())
            Metrics = std::make_unique<TCommandMetrics>(FService, MetricsLineName(FService.Port(), Tcp.has_value()),
                                                        FOptions.Metrics, FIO.Err);
        try {
            // If the line cannot open, recording and store still finish so that they record the
            // failure. The exception then propagates, which means exit code 2.
            FService.OpenLine();
        } catch (const std::exception&) {
            // The snapshot heard of it from the line.
            FRecording.Finish();
            FStore.Finish();
            throw;
        }
        int Result = ExitSuccess;
        if (FOptions.Poll) {
            Result = PollUntilStopped(*Stop);
        } else {
            // Addresses are read in turn, and the exit code is the worst result. For example,
            // reads giving 0 and then 1 return 1. A stop or a lost line skips the remaining
            // addresses.
            for (const uint8_t Address : FOptions.Addresses)
                if (!Stop->Requested() && FLineLost.empty())
                    Result = std::max(Result, ReadOnce(Address, *Stop));
        }
        // The order is recording, then line, then store. The snapshot is taken while the devices
        // still show their polled state.
        FRecording.Finish();
        FService.CloseLine();
        FStore.Finish();
        // --poll runs until it is stopped; a single read that was stopped
        // reports the signal, as a shell would for a killed program.
        if (!FOptions.Poll && Stop->Requested())
            return Stop->ExitCode();
        // A lost line during single reads becomes an error only after cleanup. While polling, the
        // service reopens the line instead.
        if (!FLineLost.empty() && !FOptions.Poll)
            throw std::runtime_error(FLineLost);
        return Result;
    }

private:
    void Open(const std::string& Port)
    {
        rezidiz::TModbusConnection& Line = *FDevice.oZelvoModbusConnection;
        // Frame-end options are applied before Start so that every newly opened link uses them.
        ApplyFrameEndOptions(FOptions.Line, Line);
        FDevice.Start(FDevice.iModbusProtokoll, Port, static_cast<int32_t>(FDevice.iModbusAdress));
        ReportLowLatency(Line, FIO.Err);
    }

    // The longest a read may take: every attempt's send and receive time and
    // pauses, and a margin for delivery. Nothing when the receive timeout is
    // 0, which asks to wait without end.
    std::optional<std::chrono::milliseconds> ReadBudget() const
    {
        // Example: send 1000, receive 1000, refetch 0, silent 4 and 3 retries give 2004·3 + 2000 =
        // 8012 ms. The sum is done in 64 bits, so large timeouts cannot overflow it.
        const rezidiz::TModbusConnection& Line = *FDevice.oZelvoModbusConnection;
        if (Line.ReceiveTimeout() == 0)
            return std::nullopt;
        const uint64_t Attempt =
            uint64_t(Line.SendTimeout()) + Line.ReceiveTimeout() + Line.RefetchDelay() + Line.RealSilentInterval();
        return std::chrono::milliseconds(Attempt * Line.MaxRetries() + 2000);
    }

    // One read of the device at Address, printed when it got a normal reply.
    int ReadOnce(uint8_t Address, const TStopSignals& Stop)
    {
        // FLast is cleared so the wait below ends on this read's result, not on one left from an
        // earlier address.
        FLast.reset();
        // A read the service does not accept counts as a failed request.
        if (!FService.ReadOnce(Address))
            return ExitFailedRequest;
        // The engine ends every transaction within its timeouts; a lost line
        // or a stop signal ends the wait early.
        const auto Done = [&] { return FLast.has_value() || !FLineLost.empty() || Stop.Requested(); };
        // With a budget, a read that never finishes ends the wait and counts as failed. Without
        // one, the wait continues in one-hour slices until Done holds.
        if (const auto Budget = ReadBudget()) {
            rezidiz::RunUntil(Done, *Budget);
        } else {
            while (!Done())
                rezidiz::RunUntil(Done, std::chrono::hours(1));
        }
        if (!FLast || !FLast->Outcome.Ok)
            return ExitFailedRequest;
        // When "-" was given for --csv or --snapshot, stdout carries nothing but that output.
        if (FQuiet)
            return ExitSuccess;
        if (FOptions.Json)
            FIO.Out << (FOptions.Register ? StateJson(*FLast) : WithTransport(StateJson(*FLast))).dump() << std::endl;
        else
            PrintStateText(*FLast);
        return ExitSuccess;
    }

    // Reads every --poll ms until a stop signal; failed reads and a lost
    // line do not end it: the service opens the line again.
    int PollUntilStopped(const TStopSignals& Stop)
    {
        // From here on, Finished prints every read as it arrives rather than only storing it.
        FPolling = true;
        TLinePollLoop Loop(FService);
        // Store work runs while the loop is idle, so writing to the store never delays a read.
        Loop.OnIdle = [this] { FStore.Pump(); };
        FService.StartPolling();
        Loop.Run(Stop);
        // Nothing ticks the service any more; polling ends with the line, so
        // that the snapshot still sees the devices as they were polled.
        TLinkCounts Total;
        // The counters of all devices are summed into one final line.
        for (const uint8_t Address : FService.Addresses())
            Total += FService.Figures(Address).Counters.Counts();
        // When stdout belongs to the recording, the counters go to stderr.
        std::ostream& Out = FQuiet ? FIO.Err : FIO.Out;
        if (FOptions.Json)
            Out << TJson{{"counters", CountersJson(Total)}}.dump() << std::endl;
        else
            Out << "Counters: " << CountersText(Total) << std::endl;
        // Only the last read decides the result. For example, failures followed by a good last
        // read give 0.
        return FLast && FLast->Outcome.Ok ? ExitSuccess : ExitFailedRequest;
    }

    void Finished(const TPollRead& Read)
    {
        // FLast is updated for every read, since ReadOnce waits on it and PollUntilStopped uses it
        // for the exit code.
        FLast = Read;
        if (FPolling)
            Report(Read);
    }

    void Report(const TPollRead& Read)
    {
        const TPollLine Line = PollLineOf(Read);
        const std::string Time = PollTimeText(Read);
        const TLinkCounts& Counts = Read.Figures.Counters.Counts();
        // The state is shown only for a good read that has a register value or a decoded image.
        const bool WithState = Read.Outcome.Ok && (FOptions.Register || Read.Reading);
        if (FQuiet) {
            // The reads' outcomes still show, on standard error.
            FIO.Err << PollText(Line, Time, Counts) << std::endl;
        } else if (FOptions.Json) {
            TJson Json = PollReadJson(Read);
            // For --register, the poll record gains the "register" and "value" keys.
            if (FOptions.Register && WithState)
                Json.update(StateJson(Read));
            FIO.Out << WithTransport(std::move(Json)).dump() << std::endl;
        } else {
            // A blank line separates text reports but does not come before the first one.
            if (FReports++ > 0)
                FIO.Out << '\n';
            FIO.Out << PollText(Line, Time, Counts) << '\n';
            if (WithState)
                PrintStateText(Read);
            FIO.Out << std::flush;
        }
    }

    TJson StateJson(const TPollRead& Read) const
    {
        if (FOptions.Register)
            return TJson{{"register", *FOptions.Register}, {"value", RegisterValue(Read)}};
        // A good read with no decoded image gives an empty object.
        return Read.Reading ? zelvo::StateJson(*Read.Reading) : TJson::object();
    }

    // The device's state and each polled line name what carries the link, as
    // the snapshot does; one register's value stays a bare answer.
    TJson WithTransport(TJson Json) const
    {
        const rezidiz::TModbusConnection& Link = *FDevice.oZelvoModbusConnection;
        // An empty link port, as before the link has opened, falls back to the device's selected
        // COM port.
        Json["transport"] = TransportJson(FDevice, Link.Port().empty() ? FDevice.SelectedComPort() : Link.Port());
        return Json;
    }

    // The value is 0 when the reply carried no values, so the printers never index an empty
    // vector.
    static uint16_t RegisterValue(const TPollRead& Read) { return Read.Values.empty() ? 0 : Read.Values[0]; }

    void PrintStateText(const TPollRead& Read)
    {
        if (FOptions.Register) {
            const uint16_t Reg = *FOptions.Register;
            const uint16_t Value = RegisterValue(Read);
            FIO.Out << "Register:" << Hex4(Reg) << " (" << Reg << ")  " << Hex4(Value) << " (" << Value << ")"
                    << std::endl;
            return;
        }
        if (!Read.Reading)
            return;
        // The state is built in a string first, so the block reaches Out in one insertion.
        std::ostringstream Block;
        PrintState(*Read.Reading, Block);
        FIO.Out << Block.str() << std::flush;
    }

    // This is held by reference; RunDevice's caller keeps the options alive in the shared_ptr
    // captured by the action.
    const TDeviceOptions& FOptions;
    TCommandIO& FIO;
    TZelvoSession FSession;
    TZelvoModbus& FDevice;
    TPollService FService;
    TDeviceRecording FRecording;
    bool FQuiet;
    // FStore is declared after FQuiet because its constructor reads FQuiet.
    TStoreRecording FStore;
    std::vector<TListenerHandle> FListeners;
    std::string FLineLost;
    std::optional<TPollRead> FLast;
    bool FPolling = false;
    uint32_t FReports = 0;
};

int RunDevice(const TDeviceOptions& Options, TCommandIO& IO)
{
    // Before the link's worker starts, so that the signals reach the watcher
    // only: a stop closes the link, which frees the port for others.
    TStopSignals Stop;
    TDeviceSession Session(Options, IO);
    // Session is destroyed before Stop, because locals are destroyed in reverse order.
    return Session.Run(&Stop);
}

}  // namespace

void AddDeviceCommand(CLI::App& App, TCommandAction& Action)
{
    // The options are shared because the parser fills them, and the callback and action read them,
    // after this function has returned.
    auto Options = std::make_shared<TDeviceOptions>();
    CLI::App* Command = App.add_subcommand("device", "Read a Zelvo gas monitor and print its state");
    Command->footer(DeviceFooter);
    // --mode as the framing is named by every other command of a line.
    AddChoice(*Command, "--protocol,--mode", Options->Protocol, {{"rtu", mbpRTU}, {"ascii", mbpAscii}},
              "Modbus RTU or ASCII")
        ->default_str("rtu");
    AddLineOptions(*Command, Options->Line, DeviceLineUse);
    AddAddressListOption(*Command, Options->Addresses,
                         "The device's server address, 1-255; several as a list or range (3,5,7 or 3-7), read in turn");
    AddNumber(*Command, "--register", Options->Register, 0, 65535, "Read this holding register alone");
    // Only the presence of --poll is tested, so --poll 0 also polls, with a zero interval.
    AddNumber(*Command, "--poll", Options->Poll, 0, UINT32_MAX, "Read again every MS ms (start to start) until SIGINT or SIGTERM")
        ->type_name("MS");
    AddNumber(*Command, "--stale-after", Options->StaleAfter, 1, 86400,
              "With --poll: call the data stale when the device's data set has not changed for S seconds")
        ->type_name("S")
        ->default_str("10");
    Command->add_flag("--json", Options->Json, "Print one JSON object per read");
    Command->add_flag("--reconnect", Options->Reconnect,
                      "With --poll: when the adapter is unplugged, wait for it and resume, also under another name");
    Command->add_option("--by-id-dir", Options->ByIdDir, "Where the stable port names are")
        ->type_name("DIR")
        ->default_str(Options->ByIdDir);
    Command->add_flag("--trace", Options->Trace, "Print each frame sent and received, and each failed read, to stderr");
    Command->add_option("--csv", Options->Recording.Csv, "Append each good read of the image to a readings log (- for standard output)")
        ->type_name("FILE");
    Command->add_option("--snapshot", Options->Recording.Snapshot, "Write a service snapshot (JSON) when done (- for standard output)")
        ->type_name("FILE");
    AddMetricsOption(*Command, Options->Metrics);
    AddStoreOption(*Command, Options->Store,
                   "Keep every good read and the journal in a store (SQLite); without FILE the default store");
    // This callback checks rules between options that the parser cannot express. The
    // ValidationErrors it raises stop the command before any link opens. Store.Option->count()
    // also counts a --store given without FILE.
    Command->callback([Options, &Action] {
        if (!Options->Metrics.empty() && !Options->Poll)
            throw CLI::ValidationError("--metrics", "serves while polling: give --poll");
        if (Options->Register && Options->Addresses.size() > 1)
            throw CLI::ValidationError("--register", "reads one device: give a single --address");
        if (Options->Register && Options->Store.Option->count() > 0)
            throw CLI::ValidationError("--store", "keeps reads of the whole image; it cannot be used with --register");
        if (Options->Register && !Options->Recording.Csv.empty())
            throw CLI::ValidationError("--csv", "logs reads of the whole image; it cannot be used with --register");
        // The action holds the shared options, so they outlive the parser's callback.
        Action = [Options](TCommandIO& IO) { return RunDevice(*Options, IO); };
    });
}

}  // namespace zelvo::cli
