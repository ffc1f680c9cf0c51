// zelvo-modbus monitor: listens on a line in monitor mode and prints every
// frame heard on it, requests and replies alike, and every read that held no
// valid frame.

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/link_options.h"
#include "cli/numbers.h"
#include "cli/stop_signals.h"
#include "common/time_formats.h"
#include "device/heard_image_decoder.h"
#include "device/state_report.h"
#include "device/zelvo_modbus.h"
#include "modbus/connection.h"
#include "modbus/event_loop.h"
#include "modbus/frame_text.h"
#include "ports/port_open_help.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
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

// Now as local time, "14:03:07.123" or, for JSON, "2024-06-15T14:03:07.123".
std::string TimeStamp(bool WithDate)
{
    const auto Now = std::chrono::system_clock::now();
    return WithDate ? IsoLocalTimeWithoutZone(Now) : LocalTimeOfDayText(Now);
}

class TFramePrinter {
public:
    TFramePrinter(TCommandIO& IO, bool Json) : FIO(IO), FJson(Json) {}

    void Captured(uint8_t ServerAddress, uint8_t CommandCode, const rezidiz::TFrameData& CommandData)
    {
        if (FJson) {
            FIO.Out << nlohmann::ordered_json{{"time", TimeStamp(true)},
                                              {"address", ServerAddress},
                                              {"function", CommandCode},
                                              {"data", HexString(CommandData)}}
                           .dump()
                    << '\n';
        } else {
            char Head[64];
            std::snprintf(Head, sizeof Head, "%s  address %3u  function 0x%02X", TimeStamp(false).c_str(),
                          ServerAddress, CommandCode);
            FIO.Out << Head;
            if (!CommandData.empty())
                FIO.Out << "  data " << rezidiz::SpacedHex(CommandData);
            FIO.Out << '\n';
        }
        FIO.Out.flush();
    }

    void Invalid(const rezidiz::TFrameData& Bytes)
    {
        if (FJson) {
            FIO.Out << nlohmann::ordered_json{{"time", TimeStamp(true)}, {"invalid", true}, {"bytes", HexString(Bytes)}}
                           .dump()
                    << '\n';
        } else {
            FIO.Out << TimeStamp(false) << "  invalid frame (" << Bytes.size()
                    << (Bytes.size() == 1 ? " byte)  " : " bytes)  ") << rezidiz::SpacedHex(Bytes)
                    << '\n';
        }
        FIO.Out.flush();
    }

    // The device's decoded reading, as the device command prints it.
    void Reading(const TZelvoModbus& Device)
    {
        if (FJson) {
            FIO.Out << nlohmann::ordered_json{{"time", TimeStamp(true)}, {"reading", StateJson(Device)}}.dump() << '\n';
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
    Connection.SetConnectionMode(rezidiz::cmMonitor);

    TFramePrinter Printer(IO, Options.Json);
    uint32_t Frames = 0;
    // --decode: a device model that only decodes, named as the line is.
    std::unique_ptr<TZelvoModbus> Device;
    THeardImageDecoder Decoder(Options.Decode.value_or(0));
    if (Options.Decode) {
        Device = std::make_unique<TZelvoModbus>(nullptr, [] { return std::vector<std::string>{}; });
        Device->iModbusAdress = *Options.Decode;
        Device->iModbusProtokoll = Options.Line.Mode == rezidiz::tmASCII ? mbpAscii : mbpRTU;
        Device->oZelvoModbusConnection->SetPort(Options.Line.Port);
    }
    Connection.OnInspectCapturedFrame = [&](rezidiz::TModbusConnection*, uint8_t ServerAddress, uint8_t CommandCode,
                                            const rezidiz::TFrameData& CommandData) {
        if (Options.Count != 0 && Frames >= Options.Count)
            return;
        ++Frames;
        Printer.Captured(ServerAddress, CommandCode, CommandData);
        if (!Device)
            return;
        if (const auto Heard = Decoder.Heard(ServerAddress, CommandCode, CommandData)) {
            ApplyHeardRegisters(*Heard, Device->oSensorData);
            Device->DecodeSensorData();
            Printer.Reading(*Device);
        }
    };

    // The line also falls idle between frames, which is no invalid frame:
    // only reads that brought bytes are reported. The worker keeps the bytes
    // of its last read here and waits while the main thread reports them.
    std::mutex LastReadLock;
    rezidiz::TFrameData LastRead;
    Connection.OnPreprocessIncomingFrame = [&](rezidiz::TModbusConnection*, uint8_t* Buffer, int32_t,
                                               int32_t& DataSize) {
        std::lock_guard Guard(LastReadLock);
        LastRead.assign(Buffer, Buffer + std::max(DataSize, 0));
    };
    Connection.OnInvalidFrameDiscard = [&](rezidiz::TModbusConnection*) {
        std::lock_guard Guard(LastReadLock);
        if (!LastRead.empty() && (Options.Count == 0 || Frames < Options.Count))
            Printer.Invalid(LastRead);
    };

    std::string LinkError;
    Connection.OnFatalThreadException = [&LinkError](rezidiz::TModbusConnection*, const std::exception& E) {
        LinkError = E.what();
    };
    OpenExplained(Connection);
    ReportLowLatency(Connection, IO.Err);

    const auto Finished = [&] {
        return Stop.Requested() || !Connection.Active() || (Options.Count != 0 && Frames >= Options.Count);
    };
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
        "code and the error check, in hex; and one line per read that held no valid frame. Runs until\n"
        "SIGINT or SIGTERM, or until --count frames have been printed. With --decode, each heard reply of that\n"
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
