// zelvo-modbus gateway: a Modbus TCP server in front of one serial (or TCP)
// line, which it alone opens, so that several masters can share the line:
// their requests go to the line one at a time, the clients served in turn.

#include "cli/arguments.h"
#include "cli/command_metrics.h"
#include "cli/commands.h"
#include "cli/gateway_report.h"
#include "cli/line_poll_loop.h"
#include "cli/link_options.h"
#include "cli/listen_endpoint.h"
#include "cli/stop_signals.h"
#include "device/zelvo_modbus.h"
#include "gateway/allow_list.h"
#include "gateway/gateway_counters.h"
#include "gateway/gateway_line.h"
#include "gateway/gateway_metrics.h"
#include "gateway/gateway_server.h"
#include "gateway/request_schedule.h"
#include "modbus/event_loop.h"
#include "ports/port_watcher.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"
#include "traffic/traffic_format.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace zelvo::cli {

namespace {

// Frames kept of the line's traffic.
constexpr size_t GatewayTrafficKept = 64;

// Filled by CLI11 while the gateway's arguments are parsed, then read when the run starts.
struct TGatewayOptions {
    TLineOptions Line;
    // Checked by ListenEndpointError when given; parsed in Listen.
    std::string Listen = "502";
    // When unset, DefaultTimeout computes the value from the opened connection.
    std::optional<uint32_t> RequestTimeout;  // ms
    // When unset, LineSettings.CacheAge is left as it is.
    std::optional<uint32_t> Cache;           // ms
    uint32_t MaxClients = 32;
    uint32_t IdleTimeout = 60000;  // ms
    uint32_t QueuePerClient = 16;
    // Empty by default; parsed again in Listen by the same TAllowList::Parse that the option check
    // uses.
    std::string Allow;
    bool ReadOnly = false;
    bool Json = false;
    bool Trace = false;
    bool Reconnect = false;
    // The default comes from the port watcher's own options.
    std::string ByIdDir = TPortWatcherOptions().ByIdDir;
    std::string Metrics;  // [HOST:]PORT; empty: no endpoint
};

const char* const GatewayFooter =
    "Serves Modbus TCP (MBAP) on --listen and passes every request to the line, which only this program\n"
    "opens: any function code, to the server address the request's unit id names. One transaction is on\n"
    "the line at a time; clients are served in turn, one request each, so that no client waits for more\n"
    "than one request of every other. The listener is on 127.0.0.1 unless a host is named (0.0.0.0 for\n"
    "every interface; then give --allow).\n"
    "Exceptions the gateway answers with: 0x0A when the line is down (it is opened again every second, and\n"
    "with --reconnect an unplugged adapter is followed), or for a request to unit 0 that cannot be\n"
    "broadcast; 0x0B when the device did not answer after every attempt, its reply was damaged, or the\n"
    "request waited longer than --request-timeout (default: the line's timeout times its attempts); 0x01\n"
    "for a write under --read-only. A write to unit 0 is broadcast on the line and gets no answer.\n"
    "--cache TIME answers holding register reads that an earlier read, not older than TIME, covers, with\n"
    "the registers as the device sent them; every other request to a device drops what is kept of it.\n"
    "A client that breaks the MBAP framing, never reads its replies or stays idle for --idle-timeout is\n"
    "closed; the others go on. SIGUSR1 prints the counters per client and for the line (with --json as\n"
    "one JSON object), and so does the end: SIGINT or SIGTERM takes no new request, lets the transaction\n"
    "on the line finish, answers every client and exits 0.\n"
    "--metrics [HOST:]PORT serves Prometheus metrics of the line, each client and the process at\n"
    "http://HOST:PORT/metrics, on 127.0.0.1 unless a host is named.";

class TGatewayRun {
public:
    // FDevice is bound to the session's device and FService is built on the session, so FSession
    // must stay declared before both members, as it is.
    TGatewayRun(const TGatewayOptions& Options, TCommandIO& IO)
        : FOptions(Options), FIO(IO), FDevice(FSession.Device()), FService(FSession),
          FSchedule(Options.QueuePerClient)
    {
    }

    int Run(TStopSignals& Stop)
    {
        // OpenLine must come first: DefaultTimeout reads the device's connection, which OpenLine
        // configures.
        OpenLine();
        TGatewayLineSettings LineSettings;
        // For example, with no --request-timeout, a send of 1000 ms plus a receive of 1000 ms and
        // 3 retries give 6000 ms.
        LineSettings.RequestTimeout = std::chrono::milliseconds(FOptions.RequestTimeout.value_or(DefaultTimeout()));
        if (FOptions.Cache)
            LineSettings.CacheAge = std::chrono::milliseconds(*FOptions.Cache);
        LineSettings.ReadOnly = FOptions.ReadOnly;

        TLinePollLoop Loop(FService);
        // Declared before Line, whose answer callback reaches the server through this pointer; the
        // server itself is created only after the line is set up.
        std::unique_ptr<TGatewayServer> Server;
        TGatewayLine Line(FService, FSchedule, FCounters,
                          [&Server](TGatewayAnswer Answer) { Server->Answer(std::move(Answer)); }, LineSettings);
        // Both the line's wake-ups and the server's new requests wake the poll loop, so that its
        // idle step can pump the line.
        const TListenerHandle OnLineWake = Line.Wake.Add([&Loop] { Loop.Wake(); });
        // Traffic records are tagged with the peer of the client that the transaction serves; an
        // unknown transaction gives an empty peer.
        FSession.SetTrafficPeers([this, &Line](uint32_t TransactionID) {
            const auto Client = Line.ClientOf(TransactionID);
            return Client ? FCounters.Peer(*Client) : std::string();
        });
        Server = Listen([&Loop] { Loop.Wake(); }, LineSettings.RequestTimeout);
        FIO.Err << "Gateway on " << Server->Listening().Text() << " for " << LineName(FOptions.Line) << std::endl;
        std::unique_ptr<TCommandMetrics> Metrics;
        std::optional<TGatewayMetrics> Clients;
        TListenerHandle ClientsCollected;
        // Only with --metrics; the registry holds the client collector until ClientsCollected is
        // reset.
        if (!FOptions.Metrics.empty()) {
            const std::string LineLabel = MetricsLineName(FService.Port(), !FOptions.Line.Tcp.empty());
            Metrics = std::make_unique<TCommandMetrics>(FService, LineLabel, FOptions.Metrics, FIO.Err);
            Clients.emplace(FCounters, LineLabel);
            ClientsCollected = Metrics->Registry().Add(*Clients);
        }

        // Prints the counters to standard output: one JSON line with --json, otherwise the text
        // block.
        const auto Report = [&] {
            const TGatewayFigures Figures = FCounters.Figures();
            if (FOptions.Json)
                FIO.Out << GatewayJson(Figures).dump() << std::endl;
            else
                FIO.Out << GatewayText(Figures) << std::flush;
        };
        // Each idle turn pumps the gateway line, then prints the report if one was asked for.
        Loop.OnIdle = [&] {
            Line.Pump();
            if (Stop.TakeReport())
                Report();
        };
        Loop.Run(Stop);

        // No new request; the one on the line finishes and is answered, the
        // waiting ones are told the path is going away.
        Server->StopTaking();
        // Waits at most the request timeout plus 2 s for the line to stop being busy.
        rezidiz::RunUntil([&] { return !Line.Busy(); }, LineSettings.RequestTimeout + std::chrono::seconds(2));
        Line.RefuseWaiting();
        // The server is given 2 seconds to finish with its clients.
        Server->Finish(std::chrono::seconds(2));
        // The collector leaves the registry before Metrics is destroyed, and the peer lookup that
        // captures Line is cleared before Line goes out of scope; only then is the line closed.
        ClientsCollected.Reset();
        Metrics.reset();
        FSession.SetTrafficPeers({});
        FService.CloseLine();
        // The final report comes after the line is closed and covers the counters of the whole
        // run.
        Report();
        return ExitSuccess;
    }

private:
    void OpenLine()
    {
        // Nobody reads the frames back here (--trace prints them as they
        // come): a full ring would only hold 10,000 frames of memory.
        FSession.Traffic().SetCapacity(GatewayTrafficKept);
        // A TCP link in the line options makes the line TCP; otherwise the ASCII mode picks ASCII,
        // and any other mode picks RTU.
        const auto Tcp = TcpLinkOf(FOptions.Line);
        const TModbusProtokoll Protocol =
            Tcp ? mbpTCP : (FOptions.Line.Mode == rezidiz::tmASCII ? mbpAscii : mbpRTU);
        FDevice.iModbusProtokoll = Protocol;
        FDevice.iModbusAdress = 1;
        if (Tcp)
            FDevice.oTcpLink = *Tcp;
        // The protocol's default line settings, with the changes given on the command line.
        FDevice.SetLineSettings(Protocol, DeviceLineSettings(FOptions.Line, Protocol));
        // For a TCP link the port text is the endpoint's text.
        FService.SetPort(Tcp ? Tcp->Endpoint.Text() : FOptions.Line.Port);
        // The opener is handed the port to open; it applies the frame-end options to the
        // connection before starting the device, then reports its low-latency state.
        FService.SetOpener([this](const std::string& Port) {
            rezidiz::TModbusConnection& Connection = *FDevice.oZelvoModbusConnection;
            ApplyFrameEndOptions(FOptions.Line, Connection);
            FDevice.Start(FDevice.iModbusProtokoll, Port, static_cast<int32_t>(FDevice.iModbusAdress));
            ReportLowLatency(Connection, FIO.Err);
        });
        if (FOptions.Reconnect) {
            TPortWatcherOptions WatcherOptions;
            WatcherOptions.ByIdDir = FOptions.ByIdDir;
            // The watcher is captured by the port-listing callback, so it lives as long as the
            // service keeps that callback.
            auto Watcher = std::make_shared<TPortWatcher>(MakeUdevPortSource(), WatcherOptions);
            FService.FollowAdapters([Watcher] { return Watcher->Ports(); }, FOptions.ByIdDir);
        }
        // The handles are kept in FListeners so that each subscription lasts as long as the run
        // object.
        FListeners.push_back(FSession.StatusText.Add([this](const std::string& Text) { FIO.Err << Text << std::endl; }));
        // The first opening's failure is the command's error, said once.
        FListeners.push_back(FService.Line.Add([this](const TLineEvent& Event) {
            if (!FServing)
                return;
            // Any other event kind is not printed.
            if (Event.Kind == lkLost || Event.Kind == lkOpenFailed || Event.Kind == lkBack)
                FIO.Err << LineEventText(Event) << std::endl;
        }));
        if (FOptions.Trace)
            FListeners.push_back(FSession.Traffic().Appended.Add(
                [this](const TTrafficRecord& Record) { FIO.Err << TrafficLine(Record) << std::endl; }));
        FService.OpenLine();
        // From here on, lost lines, failed openings and returns are printed to standard error.
        FServing = true;
    }

    std::unique_ptr<TGatewayServer> Listen(std::function<void()> RequestArrived,
                                           std::chrono::milliseconds RequestTimeout)
    {
        TGatewaySettings Settings;
        Settings.RequestTimeout = RequestTimeout;
        Settings.Listen = *ListenEndpoint(FOptions.Listen);
        Settings.MaxClients = FOptions.MaxClients;
        Settings.IdleTimeout = std::chrono::milliseconds(FOptions.IdleTimeout);
        Settings.Allow = *TAllowList::Parse(FOptions.Allow);
        // A system error from creating the server is turned into a runtime error whose text
        // ListenFailure builds from the endpoint and the option name.
        try {
            return std::make_unique<TGatewayServer>(Settings, FSchedule, FCounters, std::move(RequestArrived));
        } catch (const std::system_error& E) {
            throw std::runtime_error(ListenFailure(E, Settings.Listen, "--listen", 5020));
        }
    }

    // Every attempt's send and receive time: what one transaction may take.
    uint32_t DefaultTimeout() const
    {
        const rezidiz::TModbusConnection& Connection = *FDevice.oZelvoModbusConnection;
        // Summed in 64 bits so that two large 32-bit timeouts cannot overflow. A MaxRetries of 0
        // counts as one attempt, and the product is capped at UINT32_MAX; for example, 1000 + 1000
        // ms with 3 retries gives 6000.
        const uint64_t Attempt = uint64_t(Connection.SendTimeout()) + Connection.ReceiveTimeout();
        return static_cast<uint32_t>(std::min<uint64_t>(Attempt * std::max<uint32_t>(1, Connection.MaxRetries()),
                                                        UINT32_MAX));
    }

    // Gives text only for a lost line, a failed opening and a return; every other kind gives an
    // empty string.
    static std::string LineEventText(const TLineEvent& Event)
    {
        switch (Event.Kind) {
        case lkLost: return "Line lost: " + Event.Text;
        case lkOpenFailed: return "Line did not open: " + Event.Text;
        case lkBack: return "Line back on " + Event.Port;
        default: return {};
        }
    }

    const TGatewayOptions& FOptions;
    TCommandIO& FIO;
    TZelvoSession FSession;
    // Refers to the session's device and is valid as long as FSession is.
    TZelvoModbus& FDevice;
    TPollService FService;
    // Shared by the server, which adds requests, and the line, which takes them; it is sized by
    // --queue.
    TRequestSchedule FSchedule;
    // Shared by the server, the line, the reports and the metrics collector.
    TGatewayCounters FCounters;
    std::vector<TListenerHandle> FListeners;
    bool FServing = false;
};

}  // namespace

void AddGatewayCommand(CLI::App& App, TCommandAction& Action)
{
    // The options are held in a shared pointer captured by both callbacks: they are filled during
    // parsing and read when the action runs.
    auto Options = std::make_shared<TGatewayOptions>();
    CLI::App* Command = App.add_subcommand("gateway", "Share one line with several Modbus TCP masters");
    Command->footer(GatewayFooter);
    TLineOptionUse Use;
    Use.Replies = true;
    AddLineOptions(*Command, Options->Line, Use);
    Command->add_option("--listen", Options->Listen, "Where clients connect: PORT or HOST:PORT (127.0.0.1 unless a host is named)")
        ->type_name("[HOST:]PORT")
        ->default_str("502")
        ->check(ListenEndpointError);
    AddMilliseconds(*Command, "--request-timeout", Options->RequestTimeout, 1, 3600000,
                    "A request that waited longer is answered 0x0B without the line (default: timeout x retries)");
    AddMilliseconds(*Command, "--cache", Options->Cache, 1, 3600000,
                    "Answer holding register reads from a read not older than TIME (500ms, 1s)");
    AddNumber(*Command, "--max-clients", Options->MaxClients, 1, 1024, "Clients connected at once")->default_str("32");
    AddMilliseconds(*Command, "--idle-timeout", Options->IdleTimeout, 1000, 86400000,
                    "Close a client that sent nothing for TIME")
        ->default_str("60s");
    AddNumber(*Command, "--queue", Options->QueuePerClient, 1, 256, "Requests of one client waiting at most")
        ->default_str("16");
    Command->add_option("--allow", Options->Allow, "Client networks let in, e.g. 10.0.0.0/8,192.168.1.20 (default: any)")
        ->type_name("LIST")
        ->check([](const std::string& Text) {
            return TAllowList::Parse(Text) ? std::string() : "'" + Text + "' is not a list of networks";
        });
    AddMetricsOption(*Command, Options->Metrics);
    Command->add_flag("--read-only", Options->ReadOnly, "Refuse every request that may change a device (exception 0x01)");
    Command->add_flag("--json", Options->Json, "Print the counters as one JSON object");
    Command->add_flag("--trace", Options->Trace, "Print each frame on the line, with the client it serves, to stderr");
    Command->add_flag("--reconnect", Options->Reconnect,
                      "When the adapter is unplugged, wait for it and go on, also under another name");
    Command->add_option("--by-id-dir", Options->ByIdDir, "Where the stable port names are")
        ->type_name("DIR")
        ->default_str(Options->ByIdDir);
    // The callback only stores the action; the gateway runs when the caller invokes the action
    // with the command's IO.
    Command->callback([Options, &Action] {
        Action = [Options](TCommandIO& IO) {
            // Before any thread starts, so that the signals reach the
            // watcher only.
            TStopSignals Stop(true);
            TGatewayRun Run(*Options, IO);
            return Run.Run(Stop);
        };
    });
}

}  // namespace zelvo::cli
