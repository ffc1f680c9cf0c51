// zelvo-modbus publish: polls the gas monitors on one line as `device --poll`
// does and publishes each device's reading to an MQTT broker, with the
// devices' and the bridge's availability and, on request, Home Assistant
// discovery.

#include "cli/address_list.h"
#include "cli/arguments.h"
#include "cli/command_metrics.h"
#include "cli/commands.h"
#include "cli/device_recording.h"
#include "cli/line_poll_loop.h"
#include "cli/link_options.h"
#include "cli/stop_signals.h"
#include "cli/store_output.h"
#include "cli/store_recording.h"
#include "device/zelvo_modbus.h"
#include "modbus/event_loop.h"
#include "mqtt/broker_address.h"
#include "mqtt/mqtt_bridge.h"
#include "mqtt/password_file.h"
#include "mqtt/topics.h"
#include "ports/port_identity.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"
#include "store/store.h"
#include "store/store_recorder.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zelvo::cli {

namespace {

// Filled by CLI11 while parsing. Addresses{3} is a list of one address, 3, not three zeros.
struct TPublishOptions {
    TModbusProtokoll Protocol = mbpRTU;
    std::vector<uint8_t> Addresses{3};
    uint32_t Poll = 1000;
    // StaleAfter is in seconds and Poll in milliseconds. Run converts both.
    uint32_t StaleAfter = 10;
    TLineOptions Line;  // an empty port: the first port found
    std::string Broker;
    std::string CaFile;
    std::string ClientId;
    std::string Username;
    std::string PasswordFile;
    std::string TopicPrefix = "zelvo";
    bool HomeAssistant = false;
    std::string DiscoveryPrefix = "homeassistant";
    // How many messages the bridge's outbox holds while the broker is away.
    uint32_t Queue = 10000;
    std::string Snapshot;  // empty: none
    std::string Metrics;   // [HOST:]PORT; empty: no endpoint
    TStoreOptions Store;
};

const char* const PublishFooter =
    "Reads the devices in turn, one round every --poll ms, and publishes each device's reading (as\n"
    "`device --poll --json` prints it) retained to PREFIX/LINE/ADDRESS/state with QoS 1, its availability\n"
    "(online while it answers, offline when its link is lost) to PREFIX/LINE/ADDRESS/availability, and the\n"
    "bridge's own to PREFIX/LINE/availability (offline by its last will when it dies). LINE is the port's\n"
    "stable /dev/serial/by-id name when it has one, else its name below /dev, made safe for a topic.\n"
    "While the broker is away readings wait in a queue of --queue messages (the oldest are dropped beyond\n"
    "it) and go out in order when it is back. The password is read from --password-file, never from the\n"
    "command line, and never printed. SIGINT or SIGTERM publishes offline, sends what is queued and exits 0;\n"
    "--snapshot FILE then writes a service snapshot with a section per device, as `device --snapshot` does.\n"
    "--metrics [HOST:]PORT serves Prometheus metrics of the devices and the process at http://HOST:PORT/metrics\n"
    "(127.0.0.1 unless a host is named); the address is said on standard error.\n"
    "A device lost while others answer is read again only after ten times its last failed read.\n"
    "--store FILE keeps the history and the journal of every device as `device --poll --store` does, and\n"
    "publishes each journal event (JSON, as `journal --json` prints it) to PREFIX/LINE/ADDRESS/journal, or\n"
    "PREFIX/LINE/journal for the line's own, with QoS 1, not retained; once a minute each device's bump\n"
    "tests and calibrations due (see `journal interval`) go retained to PREFIX/LINE/ADDRESS/maintenance,\n"
    "with --homeassistant as an overdue binary sensor each.\n"
    "Exit status: 0 stopped by a signal, 2 a usage or link error or a broker that refused the login.";

// How often PublishMaintenance asks the store what is due.
constexpr std::chrono::seconds MaintenanceEvery{60};

class TPublisher {
public:
    // Members are initialized in the order they are declared. FSession must come before FDevice,
    // which refers into it. FService must come before FRecording and FStore, which are built on
    // it.
    TPublisher(const TPublishOptions& Options, TCommandIO& IO)
        : FOptions(Options), FIO(IO), FDevice(FSession.Device()), FService(FSession, Options.Addresses),
          FRecording(FService, {{}, Options.Snapshot}, IO),
          FStore(FService, StorePathOf(Options.Store), Options.Store.KeepDays,
                 StoreSettingsText("publish", Options.Line, Options.Protocol == mbpAscii, Options.Addresses,
                                   Options.Poll, Options.StaleAfter),
                 false, IO)
    {
        // The line's events, not every reading.
        FListeners.push_back(FService.Line.Add([this](const TLineEvent& Event) { ReportLine(Event); }));
    }

    // Order matters: the device and settings are set up first, then the bridge and the loop are
    // built, then the listeners are attached, the line is polled until a stop, and the parts are
    // torn down.
    int Run(const TStopSignals& Stop)
    {
        // A TCP link given in the line options overrides --protocol with Modbus TCP.
        const auto Tcp = TcpLinkOf(FOptions.Line);
        const TModbusProtokoll Protocol = Tcp ? mbpTCP : FOptions.Protocol;
        FDevice.iModbusProtokoll = Protocol;
        // Addresses must hold at least one address. The first is the one the opener starts the
        // device with.
        FDevice.iModbusAdress = FOptions.Addresses.front();
        if (Tcp)
            FDevice.oTcpLink = *Tcp;
        FDevice.SetLineSettings(Protocol, DeviceLineSettings(FOptions.Line, Protocol));
        if (Tcp)
            FPort = Tcp->Endpoint.Text();
        else
            FPort = FOptions.Line.Port.empty() ? FDevice.SelectedComPort() : FOptions.Line.Port;

        mqtt::TBridgeSettings Settings;
        Settings.Mqtt.Broker = mqtt::ParseBrokerAddress(FOptions.Broker);
        Settings.Mqtt.CaFile = FOptions.CaFile;
        // A TCP line is named by its endpoint ("10.0.0.5:502" as 10.0.0.5_502).
        Settings.Line = mqtt::LineId(FPort, Tcp ? std::string() : StablePortIdentity(FPort));
        // The default client id is the line id with a prefix, cut to 64 characters.
        Settings.Mqtt.ClientId = FOptions.ClientId.empty() ? ("zelvo-modbus-" + Settings.Line).substr(0, 64)
                                                           : FOptions.ClientId;
        Settings.Mqtt.Username = FOptions.Username;
        if (!FOptions.PasswordFile.empty())
            Settings.Mqtt.Password = mqtt::ReadPasswordFile(FOptions.PasswordFile);
        Settings.TopicPrefix = mqtt::TopicPrefix(FOptions.TopicPrefix);
        Settings.QueueCapacity = FOptions.Queue;
        Settings.HomeAssistant = FOptions.HomeAssistant;
        Settings.DiscoveryPrefix = mqtt::TopicPrefix(FOptions.DiscoveryPrefix);
        Settings.Addresses = FOptions.Addresses;
        // A reading renews its entities every round; one not renewed within
        // the stale limit and a round is old.
        Settings.ExpireAfter = uint32_t(std::min<uint64_t>(
            uint64_t(FOptions.StaleAfter) + (uint64_t(FOptions.Poll) + 999) / 1000, UINT32_MAX));
        // A copy that the status callback and the error message refer to for the rest of Run.
        const std::string BrokerText = FOptions.Broker;

        // At most 86400 × 1000 = 86,400,000, so the product fits in uint32_t.
        FService.SetStaleLimit(std::chrono::milliseconds(FOptions.StaleAfter * 1000));
        FService.SetInterval(std::chrono::milliseconds(FOptions.Poll));
        FService.SetPort(FPort);
        // The service calls this to open the line. The frame-end options are applied to the
        // connection before the device starts on the port.
        FService.SetOpener([this](const std::string& Port) {
            ApplyFrameEndOptions(FOptions.Line, *FDevice.oZelvoModbusConnection);
            FDevice.Start(FDevice.iModbusProtokoll, Port, static_cast<int32_t>(FDevice.iModbusAdress));
            ReportLowLatency(*FDevice.oZelvoModbusConnection, FIO.Err);
        });
        // Stays null without --metrics.
        std::unique_ptr<TCommandMetrics> Metrics;
        if (!FOptions.Metrics.empty())
            Metrics = std::make_unique<TCommandMetrics>(FService, MetricsLineName(FPort, Tcp.has_value()),
                                                        FOptions.Metrics, FIO.Err);
        TLinePollLoop Loop(FService);
        // The bridge's wake callback wakes the loop so that its work is pumped soon. The bridge is
        // declared after Loop and so destroyed first, which keeps the reference to Loop valid.
        mqtt::TMqttBridge Bridge(std::move(Settings), [&Loop] { Loop.Wake(); });
        Bridge.OnStatus = [this, &BrokerText](const std::string& Text) {
            FIO.Err << Text << " (" << BrokerText << ")" << std::endl;
        };
        // Each read both logs a change in the device's state and goes to the bridge. The handle is
        // reset before the bridge is destroyed.
        TListenerHandle OnRead = FService.Read.Add([&](const TPollRead& Read) {
            ReportChange(Read.Address, Read.Outcome.Ok, Read.Outcome.Status);
            Bridge.Publish(Read);
        });
        // The journal's events as they happen, on the device's journal topic.
        TListenerHandle OnJournal;
        // There is no journal topic without a store.
        if (TStoreRecorder* Recorder = FStore.Recorder())
            OnJournal = Recorder->Journaled.Add([&Bridge](const TJournalEvent& Event) {
                Bridge.PublishJournal(Event.Address, JournalJson(Event).dump());
            });
        // MQTT traffic, store writes and the maintenance check all run on the loop's thread
        // between reads.
        Loop.OnIdle = [this, &Bridge] {
            Bridge.Pump();
            FStore.Pump();
            PublishMaintenance(Bridge);
        };
        Bridge.Start();
        // A line that will not open at the start is tried again each round,
        // as one that fails later: the bridge reports the devices offline.
        FService.KeepLine();
        FService.StartPolling();
        // Runs until a stop signal, or until the broker refuses the login.
        Loop.Run(Stop, [&Bridge] { return !Bridge.Refusal().empty(); });
        // Reads stop reaching the bridge before the recording ends and the line closes. The
        // journal listener is dropped before the store finishes.
        OnRead.Reset();
        FRecording.Finish();
        FService.CloseLine();
        OnJournal.Reset();
        FStore.Finish();

        // A refusal ends the run with this exception instead of the summary, and nothing queued is
        // flushed.
        if (const std::string Refusal = Bridge.Refusal(); !Refusal.empty())
            throw std::runtime_error("The broker " + BrokerText + " refused the connection: " + Refusal);
        // Waits up to five seconds for the outbox to empty. The callback passes time by running
        // the event loop for the whole Wait, since its predicate is never true. Flushed is false
        // if messages remain.
        const bool Flushed = Bridge.Finish(std::chrono::seconds(5), [](std::chrono::milliseconds Wait) {
            rezidiz::RunUntil([] { return false; }, Wait);
        });
        FIO.Err << "Published " << Bridge.Published() << " messages";
        if (!Flushed)
            FIO.Err << ", " << Bridge.Outbox().Waiting() << " not sent (the broker is away)";
        FIO.Err << ", " << Bridge.Outbox().Dropped() << " dropped from the full queue" << std::endl;
        return ExitSuccess;
    }

private:
    // A line on standard error when a device starts or stops answering, or
    // fails otherwise than before: a service's log, not a line per reading.
    void ReportChange(uint8_t Address, bool Ok, const std::string& Status)
    {
        // operator[] creates an empty entry the first time an address is seen. So a device's first
        // failure is always reported, and its first success is not reported as "answers again".
        std::string& Last = FLastFailure[Address];
        if (Ok) {
            if (!Last.empty())
                FIO.Err << "Device " << int(Address) << " answers again" << std::endl;
            Last.clear();
        } else if (Status != Last) {
            FIO.Err << "Device " << int(Address) << ": " << Status << std::endl;
            Last = Status;
        }
    }

    // What the store says is due, for each device, once a minute: a record
    // that `journal add` made meanwhile shows within that time.
    void PublishMaintenance(mqtt::TMqttBridge& Bridge)
    {
        const TStoreRecorder* Recorder = FStore.Recorder();
        const auto Now = std::chrono::steady_clock::now();
        // FNextMaintenance starts at the clock's epoch, so the first idle call with a store
        // publishes at once. After that it publishes once a minute at most.
        if (!Recorder || Now < FNextMaintenance)
            return;
        FNextMaintenance = Now + MaintenanceEvery;
        std::map<uint8_t, std::vector<mqtt::TMaintenanceEntry>> Entries;
        try {
            // The store is opened anew from its path each time, so records written meanwhile by
            // another process are seen.
            const TStore Store(Recorder->Path());
            for (const TSensorMaintenance& Item : Store.Maintenance(UnixMsOf(std::chrono::system_clock::now()))) {
                mqtt::TMaintenanceEntry Entry;
                // The store's sensor number is shifted down by one for the bridge.
                Entry.Sensor = Item.Sensor - 1;
                Entry.Kind = JournalKindName(Item.Kind);
                Entry.State = MaintenanceStateName(Item.Due.State);
                Entry.IntervalDays = Item.IntervalDays;
                if (Item.LastPassedMs)
                    Entry.LastPassed = StoreTimeText(*Item.LastPassedMs);
                if (Item.Due.DueMs)
                    Entry.Due = StoreTimeText(*Item.Due.DueMs);
                Entries[Item.Address].push_back(Entry);
            }
        } catch (const EStoreError&) {
            // This minute is skipped. The next try comes after MaintenanceEvery.
            return;  // the store's writer says what is wrong with the file
        }
        // Only the polled addresses are published, and only those with at least one entry. Entries
        // for other addresses are dropped.
        for (const uint8_t Address : FOptions.Addresses)
            if (Entries.count(Address))
                Bridge.PublishMaintenance(Address, Entries[Address]);
    }

    void ReportLine(const TLineEvent& Event)
    {
        switch (Event.Kind) {
        case lkOpened:
        // An open after a loss is reported like the first open.
        case lkBack: FIO.Err << "Line open: " << Event.Port << std::endl; break;
        case lkLost: FIO.Err << "Line lost: " << Event.Text << std::endl; break;
        case lkOpenFailed:
            // Said once until the line opens: it is tried every round.
            if (Event.Text != FLastLineError)
                FIO.Err << "Line will not open: " << Event.Text << std::endl;
            FLastLineError = Event.Text;
            return;
        default: break;
        }
        // Any event other than a failed open clears the remembered error, so a later failure is
        // reported again.
        FLastLineError.clear();
    }

    // A reference: the options must outlive the publisher. In the action they are held by a shared
    // pointer.
    const TPublishOptions& FOptions;
    TCommandIO& FIO;
    TZelvoSession FSession;
    TZelvoModbus& FDevice;
    TPollService FService;
    TDeviceRecording FRecording;
    TStoreRecording FStore;
    // These handles keep the line listener attached for the publisher's lifetime.
    std::vector<TListenerHandle> FListeners;
    std::string FPort;
    std::map<uint8_t, std::string> FLastFailure;  // by address; empty while it answers
    std::string FLastLineError;
    std::chrono::steady_clock::time_point FNextMaintenance{};
};

int RunPublish(const TPublishOptions& Options, TCommandIO& IO)
{
    // Before the link's worker and the MQTT thread start, so that the signals
    // reach the watcher only.
    TStopSignals Stop;
    // Declared after Stop, so the publisher is destroyed before the signal watcher.
    TPublisher Publisher(Options, IO);
    return Publisher.Run(Stop);
}

}  // namespace

void AddPublishCommand(CLI::App& App, TCommandAction& Action)
{
    // Shared so that the options live on in the action after parsing.
    auto Options = std::make_shared<TPublishOptions>();
    CLI::App* Command = App.add_subcommand("publish", "Poll Zelvo gas monitors and publish their readings over MQTT");
    Command->footer(PublishFooter);
    // --mode as the framing is named by every other command of a line.
    AddChoice(*Command, "--protocol,--mode", Options->Protocol, {{"rtu", mbpRTU}, {"ascii", mbpAscii}},
              "Modbus RTU or ASCII")
        ->default_str("rtu");
    AddLineOptions(*Command, Options->Line, DeviceLineUse);
    AddAddressListOption(*Command, Options->Addresses,
                         "The devices' server addresses: one, a list or a range (3,5,7 or 3-7)");
    // 0 is accepted, and the bridge then rounds the poll time in ExpireAfter up to no extra
    // seconds.
    AddNumber(*Command, "--poll", Options->Poll, 0, UINT32_MAX, "One round of reads every MS ms, start to start")
        ->type_name("MS")
        ->default_str("1000");
    // The upper bound keeps StaleAfter × 1000 within uint32_t in Run.
    AddNumber(*Command, "--stale-after", Options->StaleAfter, 1, 86400,
              "Call the data stale when the device's data set has not changed for S seconds")
        ->type_name("S")
        ->default_str("10");
    Command->add_option("--broker", Options->Broker, "mqtt://HOST:PORT, or mqtts://HOST:PORT for TLS")
        ->required()
        ->type_name("URL")
        ->check(Checked([](const std::string& Text) { mqtt::ParseBrokerAddress(Text); }));
    // Checked here: the TLS library would only report "invalid arguments".
    Command->add_option("--ca-file", Options->CaFile, "With mqtts://: the certificate authority file")
        ->check(CLI::ExistingFile)
        ->type_name("FILE");
    Command->add_option("--client-id", Options->ClientId, "MQTT client id (default: zelvo-modbus-LINE)");
    Command->add_option("--username", Options->Username, "User name at the broker");
    Command->add_option("--password-file", Options->PasswordFile, "Read the broker password from FILE's first line")
        ->type_name("FILE");
    Command->add_option("--topic-prefix", Options->TopicPrefix, "First topic level(s)")
        ->default_str("zelvo")
        ->check(Checked(mqtt::CheckTopicPrefix));
    Command->add_flag("--homeassistant", Options->HomeAssistant, "Publish Home Assistant discovery configs");
    Command->add_option("--discovery-prefix", Options->DiscoveryPrefix, "Home Assistant's discovery prefix")
        ->default_str("homeassistant")
        ->check(Checked(mqtt::CheckTopicPrefix));
    // At least one message, so the outbox always has room for one.
    AddNumber(*Command, "--queue", Options->Queue, 1, UINT32_MAX,
              "Messages kept while the broker is away; beyond it the oldest are dropped")
        ->default_str("10000");
    Command->add_option("--snapshot", Options->Snapshot,
                        "Write a service snapshot (JSON) of the line when stopped (- for standard output)")
        ->type_name("FILE");
    AddMetricsOption(*Command, Options->Metrics);
    AddStoreOption(*Command, Options->Store,
                   "Keep every good read and the journal in a store (SQLite); without FILE the default store");
    Command->callback([Options, &Action] {
        // Only stores the run. It happens when the caller invokes Action with its IO.
        Action = [Options](TCommandIO& IO) { return RunPublish(*Options, IO); };
    });
}

}  // namespace zelvo::cli
