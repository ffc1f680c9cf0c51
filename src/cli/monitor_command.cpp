// zelvo-modbus monitor: listens on a line in monitor mode and prints every
// frame heard on it, requests and replies alike, and every read that held no
// valid frame. The heard traffic takes the path the viewer's listen-only mode
// takes: the link's frame records, stamped by its worker, through the traffic
// recorder and ring, and the heard-image feed for --decode; this file only
// wires them to the printer.

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/link_options.h"
#include "cli/numbers.h"
#include "cli/stop_signals.h"
#include "common/time_formats.h"
#include "device/state_report.h"
#include "device/zelvo_modbus.h"
#include "modbus/connection.h"
#include "modbus/event_loop.h"
#include "modbus/frame.h"
#include "modbus/frame_text.h"
#include "ports/port_open_help.h"
#include "session/heard_image_feed.h"
#include "traffic/heard_traffic.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace zelvo::cli {

namespace {

struct TMonitorOptions {
    TLineOptions Line;
    bool Json = false;
    uint32_t Count = 0;  // 0: without end
    std::optional<uint8_t> Decode;  // the device whose image reads are decoded
};

// Time as local time, "14:03:07.123" or, for JSON, "2024-06-15T14:03:07.123".
std::string TimeStamp(std::chrono::system_clock::time_point Now, bool WithDate)
{
    return WithDate ? IsoLocalTimeWithoutZone(Now) : LocalTimeOfDayText(Now);
}

class TFramePrinter {
public:
    TFramePrinter(TCommandIO& IO, bool Json) : FIO(IO), FJson(Json) {}

    // A record heard on the line: a frame, or a read that held none. True
    // for a frame.
    bool Heard(const TTrafficRecord& Record)
    {
        const auto Frame = rezidiz::TModbusFrame::Decode(Record.Mode, Record.Wire);
        if (!Frame.Good()) {
            Invalid(Record.Time, Record.Wire);
            return false;
        }
        Captured(Record.Time, Frame.Address(), Frame.Function(), {Frame.Data().begin(), Frame.Data().end()});
        return true;
    }

    void Captured(std::chrono::system_clock::time_point Time, uint8_t ServerAddress, uint8_t CommandCode,
                  const rezidiz::TFrameData& CommandData)
    {
        if (FJson) {
            FIO.Out << nlohmann::ordered_json{{"time", TimeStamp(Time, true)},
                                              {"address", ServerAddress},
                                              {"function", CommandCode},
                                              {"data", HexString(CommandData)}}
                           .dump()
                    << '\n';
        } else {
            char Head[64];
            std::snprintf(Head, sizeof Head, "%s  address %3u  function 0x%02X", TimeStamp(Time, false).c_str(),
                          ServerAddress, CommandCode);
            FIO.Out << Head;
            if (!CommandData.empty())
                FIO.Out << "  data " << rezidiz::SpacedHex(CommandData);
            FIO.Out << '\n';
        }
        FIO.Out.flush();
    }

    void Invalid(std::chrono::system_clock::time_point Time, const rezidiz::TFrameData& Bytes)
    {
        if (FJson) {
            FIO.Out << nlohmann::ordered_json{{"time", TimeStamp(Time, true)},
                                              {"invalid", true},
                                              {"bytes", HexString(Bytes)}}
                           .dump()
                    << '\n';
        } else {
            FIO.Out << TimeStamp(Time, false) << "  invalid frame (" << Bytes.size()
                    << (Bytes.size() == 1 ? " byte)  " : " bytes)  ") << rezidiz::SpacedHex(Bytes)
                    << '\n';
        }
        FIO.Out.flush();
    }

    // The device's decoded reading, as the device command prints it.
    void Reading(std::chrono::system_clock::time_point Time, const TZelvoModbus& Device)
    {
        if (FJson) {
            FIO.Out << nlohmann::ordered_json{{"time", TimeStamp(Time, true)}, {"reading", StateJson(Device)}}.dump()
                    << '\n';
        } else {
            FIO.Out << '\n';
            PrintState(Device, FIO.Out);
            FIO.Out << '\n';
        }
        FIO.Out.flush();
    }

private:
    TCommandIO& FIO;
    bool FJson;
};

int RunMonitor(const TMonitorOptions& Options, TCommandIO& IO)
{
    // Before the worker starts, so that the signals reach the watcher only.
    TStopSignals Stop;
    rezidiz::TModbusConnection Connection;
    ApplyLineOptions(Options.Line, Connection);
    // Each record is printed as it comes: a short tail is all the ring keeps.
    THeardTraffic Heard(Connection, 64);

    // --decode: a device model that only decodes, named as the line is.
    std::unique_ptr<TZelvoModbus> Device;
    std::optional<THeardImageFeed> Feed;
    if (Options.Decode) {
        Device = std::make_unique<TZelvoModbus>(nullptr, [] { return std::vector<std::string>{}; });
        Device->iModbusAdress = *Options.Decode;
        Device->iModbusProtokoll = !Options.Line.Tcp.empty()              ? mbpTCP
                                   : Options.Line.Mode == rezidiz::tmASCII ? mbpAscii
                                                                           : mbpRTU;
        Device->oZelvoModbusConnection->SetPort(LineName(Options.Line));
        Feed.emplace(*Device, *Options.Decode);
    }

    TFramePrinter Printer(IO, Options.Json);
    uint32_t Frames = 0;
    const auto AllPrinted = [&] { return Options.Count != 0 && Frames >= Options.Count; };
    // One listener prints the frame and then the reading decoded from it, so
    // the order of the lines does not hang on the order of listeners.
    const TListenerHandle Printing = Heard.Ring().Appended.Add([&](const TTrafficRecord& Record) {
        if (AllPrinted())
            return;
        // Only frames count; a read that held none is printed all the same.
        if (Printer.Heard(Record))
            ++Frames;
        if (Feed && Feed->Heard(Record))
            Printer.Reading(Record.Time, *Device);
    });

    std::string LinkError;
    Connection.OnFatalThreadException = [&LinkError](rezidiz::TModbusConnection*, const std::exception& E) {
        LinkError = E.what();
    };
    OpenExplained(Connection);
    ReportLowLatency(Connection, IO.Err);

    const auto Finished = [&] { return Stop.Requested() || !Connection.Active() || AllPrinted(); };
    while (!Finished())
        rezidiz::RunUntil(Finished, std::chrono::hours(1));
    Connection.Close();
    if (!LinkError.empty())
        throw std::runtime_error(LinkError);
    return ExitSuccess;
}

}  // namespace

void AddMonitorCommand(CLI::App& App, TCommandAction& Action)
{
    auto Options = std::make_shared<TMonitorOptions>();
    CLI::App* Command = App.add_subcommand("monitor", "Listen on a line and print every frame heard on it");
    Command->footer(
        "Prints one line per frame: time, server address, function code and the data between the function\n"
        "code and the error check, in hex; and one line per stretch of bytes that held no valid frame. Runs\n"
        "until SIGINT or SIGTERM, or until --count frames have been printed. With --decode, each heard reply of that\n"
        "device to a read of its registers 0-99 (or a part) is followed by the device's decoded state, as the\n"
        "device command prints it (with --json an object with \"reading\").");
    AddLineOptions(*Command, Options->Line);
    Command->add_flag("--json", Options->Json, "Print one JSON object a line per frame");
    AddNumber(*Command, "--count", Options->Count, 1, UINT32_MAX, "Stop after N frames");
    AddNumber(*Command, "--decode", Options->Decode, 1, 247,
              "Also print the decoded reading of the Zelvo device at ADDRESS from its heard replies to image reads")
        ->type_name("ADDRESS");
    Command->callback([Options, &Action] { Action = [Options](TCommandIO& IO) { return RunMonitor(*Options, IO); }; });
}

}  // namespace zelvo::cli
