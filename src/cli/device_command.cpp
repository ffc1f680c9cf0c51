// zelvo-modbus device: reads a Zelvo gas monitor through the device component
// (the same link commands the viewer's grid uses) and prints its decoded
// state, or one register; once, or every --poll ms until SIGINT or SIGTERM.

#include "cli/address_list.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/device_recording.h"
#include "cli/line_poll_loop.h"
#include "cli/link_options.h"
#include "cli/stop_signals.h"
#include "common/time_formats.h"
#include "device/state_report.h"
#include "device/zelvo_modbus.h"
#include "modbus/event_loop.h"
#include "ports/port_watcher.h"
#include "recording/poll_report.h"
#include "session/device_round.h"
#include "session/port_reconnector.h"
#include "session/zelvo_poller.h"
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

struct TDeviceOptions {
    TModbusProtokoll Protocol = mbpRTU;
    TLineOptions Line;  // an empty port: the first port found
    std::vector<uint8_t> Addresses{3};
    std::optional<uint16_t> Register;
    std::optional<uint32_t> Poll;
    uint32_t StaleAfter = 10;  // seconds
    bool Json = false;
    TRecordingOptions Recording;
    bool Trace = false;
    bool Reconnect = false;
    std::string ByIdDir = TPortWatcherOptions().ByIdDir;
};

const char* const DeviceFooter =
    "Reads the device's 100 holding registers and prints what they mean: protocol, port and address, the\n"
    "device generation, relay and timer bits, flow, time of the last data set, read counter, the eight\n"
    "sensors and the registers in hexadecimal. The line is 9600 baud, 8N1 for RTU and 7E1 for ASCII,\n"
    "unless the line options say otherwise.\n"
    "Without --port the first serial port found is used. Status texts go to standard error as they come.\n"
    "Several devices on the line (--address 3,5,7 or 3-7) are read in turn, one round per --poll interval;\n"
    "each keeps its own link state, freshness and counters, and each JSON line carries its address.\n"
    "With --poll, each read also reports the host time, its outcome and status, the link (ok, failing after\n"
    "a failed read, lost after 3 or while the line is gone; it is opened again every interval), the data's\n"
    "freshness (unknown, live, stale), its age and the link counters; SIGINT or SIGTERM prints the counters\n"
    "last and exits 0 when the last read was good, else 1. With --reconnect an unplugged adapter is found\n"
    "again by its stable identity (by-id name, else USB serial number, else vendor:product on its USB\n"
    "port), also under another name, and reading resumes there.\n"
    "--csv FILE appends a line per good read of the image to a readings log (the header first; an existing\n"
    "log with another header is left alone); --snapshot FILE writes a service snapshot (JSON) when the\n"
    "command ends. Either may be - for standard output, which then carries nothing else.\n"
    "Exit status: 0 read, 1 the read got no normal reply, 2 a usage or link error.";

// Runs the device's reads and prints each result.
class TDeviceSession {
public:
    TDeviceSession(const TDeviceOptions& Options, TCommandIO& IO)
        : FOptions(Options), FIO(IO), FDevice(FSession.Device()), FRecording(FSession, Options.Recording, IO),
          FQuiet(FRecording.OwnsStandardOutput())
    {
        FListeners.push_back(FSession.StatusText.Add([this](const std::string& Text) { FIO.Err << Text << std::endl; }));
        if (FOptions.Trace)
            FListeners.push_back(FSession.Traffic().Appended.Add(
                [this](const TTrafficRecord& Record) { FIO.Err << TrafficLine(Record) << std::endl; }));
        FListeners.push_back(FSession.FatalThreadException.Add([this](const std::exception& E) { FLineLost = E.what(); }));
        FListeners.push_back(FSession.TransactionProcessed.Add([this](const rezidiz::TTransactionInfo& Info, uint8_t, bool) {
            FReply = Info.Reply;
            FDone = true;
        }));
        // The device keeps a single register's value only for registers other
        // than the generation marker; the command prints it in every case.
        FListeners.push_back(FSession.HoldingRegistersRead.Add(
            [this](const rezidiz::TTransactionInfo&, uint16_t, uint16_t RegCount, const rezidiz::TRegValues& Values) {
                if (RegCount == 1 && !Values.empty())
                    FRegisterValue = Values[0];
            }));
    }

    int Run(const TStopSignals* Stop)
    {
        // As the viewer keeps them, so that the state printed names them.
        FDevice.iModbusProtokoll = FOptions.Protocol;
        FDevice.iModbusAdress = FOptions.Addresses.front();
        FDevice.SetLineSettings(FOptions.Protocol, DeviceLineSettings(FOptions.Line, FOptions.Protocol));
        FPort = FOptions.Line.Port.empty() ? FDevice.SelectedComPort() : FOptions.Line.Port;
        if (FOptions.Reconnect && FOptions.Poll) {
            TPortWatcherOptions WatcherOptions;
            WatcherOptions.ByIdDir = FOptions.ByIdDir;
            auto Watcher = std::make_shared<TPortWatcher>(MakeUdevPortSource(), WatcherOptions);
            FReconnector = std::make_unique<TPortReconnector>(
                FSession, [Watcher] { return Watcher->Ports(); }, FOptions.ByIdDir);
        }
        try {
            Open();
        } catch (const std::exception& E) {
            FRecording.NoteError(E.what());
            FRecording.Finish();
            throw;
        }
        int Result = ExitSuccess;
        if (FOptions.Poll) {
            Result = PollUntilStopped(*Stop);
        } else {
            for (const uint8_t Address : FOptions.Addresses)
                if (!Stop->Requested())
                    Result = std::max(Result, ReadOnce(Address, *Stop));
        }
        if (!FLineLost.empty())
            FRecording.NoteError(FLineLost);
        FRecording.Finish();
        FDevice.Close();
        // --poll runs until it is stopped; a single read that was stopped
        // reports the signal, as a shell would for a killed program.
        if (!FOptions.Poll && Stop->Requested())
            return Stop->ExitCode();
        if (!FLineLost.empty() && !FOptions.Poll)
            throw std::runtime_error(FLineLost);
        return Result;
    }

private:
    void Open()
    {
        ApplyFrameEndOptions(FOptions.Line, *FDevice.oZelvoModbusConnection);
        FDevice.Start(FOptions.Protocol, FPort, FDevice.iModbusAdress);
        ReportLowLatency(*FDevice.oZelvoModbusConnection, FIO.Err);
    }

    uint32_t StartRead()
    {
        if (FOptions.Register) {
            FDevice.iReadRegister = *FOptions.Register;
            return FDevice.RegisterRead(*FOptions.Register);
        }
        return FDevice.OneShot();
    }

    // The longest a read may take: every attempt's send and receive time and
    // pauses, and a margin for delivery. Nothing when the receive timeout is
    // 0, which asks to wait without end.
    std::optional<std::chrono::milliseconds> ReadBudget() const
    {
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
        FDevice.iModbusAdress = Address;
        FDevice.oZelvoModbusClient->SetServerAddress(Address);
        FDone = false;
        FReply = rezidiz::srNone;
        StartRead();
        // The engine ends every transaction within its timeouts; a lost line
        // or a stop signal ends the wait early.
        const auto Finished = [&] {
            return FDone || !FLineLost.empty() || !FDevice.oZelvoModbusConnection->Active() || Stop.Requested();
        };
        if (const auto Budget = ReadBudget()) {
            rezidiz::RunUntil(Finished, *Budget);
        } else {
            while (!Finished())
                rezidiz::RunUntil(Finished, std::chrono::hours(1));
        }
        if (!FDone || FReply != rezidiz::srNormalReply)
            return ExitFailedRequest;
        if (FQuiet)
            return ExitSuccess;
        if (FOptions.Json)
            FIO.Out << StateJson().dump() << std::endl;
        else
            PrintStateText();
        return ExitSuccess;
    }

    // Reads every --poll ms until a stop signal; failed reads and a lost
    // line do not end it: the line is opened again each interval.
    int PollUntilStopped(const TStopSignals& Stop)
    {
        TDeviceRound Round(FSession, FOptions.Addresses);
        for (const uint8_t Address : FOptions.Addresses)
            Round.State(Address).Freshness.SetStaleLimit(std::chrono::milliseconds(FOptions.StaleAfter * 1000));
        Round.SetRead([this] { return StartRead(); });
        TLinePollLoop Loop(FSession, Round, [this] { Open(); });
        Loop.SetReconnector(FReconnector.get());
        Loop.OnRead = [this, &Round](uint8_t Address, bool Ok, const std::string& Status, const THostTime& At) {
            Report(Round.State(Address), Address, Ok, Status, At);
        };
        Loop.Run(Stop, std::chrono::milliseconds(*FOptions.Poll));
        TLinkCounts Total;
        for (const uint8_t Address : FOptions.Addresses)
            Total += Round.State(Address).Counters.Counts();
        std::ostream& Out = FQuiet ? FIO.Err : FIO.Out;
        if (FOptions.Json)
            Out << TJson{{"counters", CountersJson(Total)}}.dump() << std::endl;
        else
            Out << "Counters: " << CountersText(Total) << std::endl;
        return FLastOk ? ExitSuccess : ExitFailedRequest;
    }

    void Report(const TDeviceState& State, uint8_t Address, bool Ok, const std::string& Status, const THostTime& At)
    {
        FLastOk = Ok;
        const TFreshnessJudge& Judge = State.Freshness;
        const TPollLine Line = PollLineOf(Judge, Ok, Status, At);
        const std::string Time = IsoLocalTime(std::chrono::system_clock::now());
        const TLinkCounts& Counts = State.Counters.Counts();
        if (FQuiet) {
            // The reads' outcomes still show, on standard error.
            FIO.Err << PollText(Line, Time, Counts) << std::endl;
        } else if (FOptions.Json) {
            TJson Json = PollJson(Line, Time, Counts);
            Json["address"] = Address;
            if (Ok)
                Json.update(StateJson());
            FIO.Out << Json.dump() << std::endl;
        } else {
            if (FReports++ > 0)
                FIO.Out << '\n';
            FIO.Out << PollText(Line, Time, Counts) << '\n';
            if (Ok)
                PrintStateText();
            FIO.Out << std::flush;
        }
    }

    TJson StateJson() const
    {
        if (FOptions.Register)
            return TJson{{"register", *FOptions.Register}, {"value", FRegisterValue}};
        return zelvo::StateJson(FDevice);
    }

    void PrintStateText()
    {
        if (FOptions.Register) {
            const uint16_t Reg = *FOptions.Register;
            FIO.Out << "Register:" << Hex4(Reg) << " (" << Reg << ")  " << Hex4(FRegisterValue) << " ("
                    << FRegisterValue << ")" << std::endl;
            return;
        }
        std::ostringstream Block;
        PrintState(FDevice, Block);
        FIO.Out << Block.str() << std::flush;
    }

    const TDeviceOptions& FOptions;
    TCommandIO& FIO;
    TZelvoSession FSession;
    TZelvoModbus& FDevice;
    TDeviceRecording FRecording;
    bool FQuiet;
    std::vector<TListenerHandle> FListeners;
    std::unique_ptr<TPortReconnector> FReconnector;
    std::string FPort;
    std::string FLineLost;
    bool FDone = false;
    bool FLastOk = false;
    rezidiz::TServerReply FReply = rezidiz::srNone;
    uint16_t FRegisterValue = 0;
    uint32_t FReports = 0;
};

int RunDevice(const TDeviceOptions& Options, TCommandIO& IO)
{
    // Before the link's worker starts, so that the signals reach the watcher
    // only: a stop closes the link, which frees the port for others.
    TStopSignals Stop;
    TDeviceSession Session(Options, IO);
    return Session.Run(&Stop);
}

}  // namespace

void AddDeviceCommand(CLI::App& App, TCommandAction& Action)
{
    auto Options = std::make_shared<TDeviceOptions>();
    CLI::App* Command = App.add_subcommand("device", "Read a Zelvo gas monitor and print its state");
    Command->footer(DeviceFooter);
    AddChoice(*Command, "--protocol", Options->Protocol, {{"rtu", mbpRTU}, {"ascii", mbpAscii}}, "Modbus RTU or ASCII")
        ->default_str("rtu");
    AddLineOptions(*Command, Options->Line, DeviceLineUse);
    AddAddressListOption(*Command, Options->Addresses,
                         "The device's server address, 1-255; several as a list or range (3,5,7 or 3-7), read in turn");
    AddNumber(*Command, "--register", Options->Register, 0, 65535, "Read this holding register alone");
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
    Command->callback([Options, &Action] {
        if (Options->Register && Options->Addresses.size() > 1)
            throw CLI::ValidationError("--register", "reads one device: give a single --address");
        if (Options->Register && !Options->Recording.Csv.empty())
            throw CLI::ValidationError("--csv", "logs reads of the whole image; it cannot be used with --register");
        const bool Recording = !Options->Recording.Csv.empty() || !Options->Recording.Snapshot.empty();
        if (Recording && Options->Addresses.size() > 1)
            throw CLI::ValidationError("--csv/--snapshot", "record one device: give a single --address");
        Action = [Options](TCommandIO& IO) { return RunDevice(*Options, IO); };
    });
}

}  // namespace zelvo::cli
