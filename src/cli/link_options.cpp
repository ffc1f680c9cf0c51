/*
 * Turns the command line into Modbus link settings in two steps. AddLineOptions and
 * AddClientOptions first register the options a TLineOptionUse asks for, writing into
 * TLineOptions. ApplyLineOptions or ApplyClientOptions then push them onto a connection, while
 * DeviceLineSettings hands them to the device model instead. An option left unset keeps the
 * connection's or protocol's own value, and ASCII framing picks 7E1 where RTU picks 8N1. TcpLinkOf
 * parses --tcp again whenever a caller needs the endpoint.
 */
#include "cli/link_options.h"

#include "cli/arguments.h"
#include "cli/command.h"
#include "modbus/client.h"
#include "modbus/connection.h"

#include <CLI/CLI.hpp>

#include <limits>
#include <ostream>

namespace zelvo::cli {

namespace {

// The upper bound for millisecond and count options, the largest uint32_t.
constexpr uint32_t MaxCardinal = std::numeric_limits<uint32_t>::max();

}  // namespace

rezidiz::TBaudRate RateOf(uint32_t Baud)
{
    // Casts every value from br110 up to, but not including, brCustom to the enum and returns the
    // first whose BaudRateValue equals Baud. A rate no member has ends at brCustom, and callers
    // then set it as a custom rate.
    for (uint8_t Rate = rezidiz::br110; Rate < rezidiz::brCustom; ++Rate)
        if (rezidiz::BaudRateValue(static_cast<rezidiz::TBaudRate>(Rate)) == Baud)
            return static_cast<rezidiz::TBaudRate>(Rate);
    return rezidiz::brCustom;
}

std::optional<rezidiz::TTcpLinkSettings> TcpLinkOf(const TLineOptions& Options)
{
    if (Options.Tcp.empty())
        return std::nullopt;
    // The --tcp check already rejected bad text while parsing; this throw covers options filled in
    // some other way.
    const std::optional<rezidiz::TTcpEndpoint> Endpoint = rezidiz::ParseTcpEndpoint(Options.Tcp);
    if (!Endpoint)
        throw TUsageError("--tcp: '" + Options.Tcp + "' is not HOST[:PORT]");
    rezidiz::TTcpLinkSettings Settings;
    Settings.Endpoint = *Endpoint;
    Settings.Framing = Options.Framing;
    // Unset means no pause between exchanges.
    Settings.RequestPause = std::chrono::milliseconds(Options.RequestPause.value_or(0));
    return Settings;
}

std::string LineName(const TLineOptions& Options)
{
    const auto Tcp = TcpLinkOf(Options);
    // The endpoint's own text rather than the raw --tcp text, so a missing port shows up as the
    // default one.
    return Tcp ? Tcp->Endpoint.Text() : Options.Port;
}

void AddLineOptions(CLI::App& Command, TLineOptions& Options, const TLineOptionUse& Use)
{
    using namespace rezidiz;
    // Port, Tcp and the checks below keep pointers and references into Options, so Options must
    // outlive parsing.
    CLI::Option* Port = Command.add_option("--port", Options.Port)->type_name("PATH");
    if (Use.PortRequired)
        Port->description("Serial device, e.g. /dev/ttyUSB0 (or --tcp)");
    else
        Port->description("Serial device, e.g. /dev/ttyUSB0 (default: the first one found)");
    if (Use.Tcp) {
        CLI::Option* Tcp =
            Command
                .add_option("--tcp", Options.Tcp,
                            "Modbus TCP gateway or serial device server instead of a port (port 502 unless given)")
                ->type_name("HOST[:PORT]")
                ->check([](const std::string& Text) {
                    // CLI11 takes an empty string as success and any other text as the error
                    // message.
                    return ParseTcpEndpoint(Text) ? std::string() : "'" + Text + "' is not HOST[:PORT]";
                });
        // --port and --tcp together are a parse error. --framing and --request-pause below need
        // --tcp.
        Port->excludes(Tcp);
        AddChoice(Command, "--framing", Options.Framing, {{"mbap", tfMBAP}, {"rtu", tfRTU}, {"ascii", tfASCII}},
                  "With --tcp: Modbus TCP (mbap), or RTU or ASCII frames as on the serial line")
            ->default_str("mbap")
            ->needs(Tcp);
        AddNumber(Command, "--request-pause", Options.RequestPause, 0, MaxCardinal,
                  "With --tcp and rtu or ascii framing: ms from one exchange to the next request (default 0)")
            ->type_name("MS")
            ->needs(Tcp);
    }
    if (Use.PortRequired) {
        // Checked after the whole line is parsed, because either of two options satisfies it and
        // required() on one would refuse the other.
        Command.parse_complete_callback([&Options] {
            if (Options.Port.empty() && Options.Tcp.empty())
                throw CLI::RequiredError("--port is required (or --tcp HOST[:PORT])", CLI::ExitCodes::RequiredError);
        });
    }
    if (Use.Mode)
        AddChoice(Command, "--mode", Options.Mode, {{"rtu", tmRTU}, {"ascii", tmASCII}}, "Framing")
            ->default_str("rtu");
    if (Use.Format) {
        // default_str only sets the help text. The value 9600 itself comes from TLineOptions.
        AddNumber(Command, "--baud", Options.Baud, 1, MaxCardinal, "Bits per second; any rate the port takes")
            ->default_str("9600");
        // Left unset when not given, so ApplyLineOptions or DeviceLineSettings can choose 7 or 8
        // by framing.
        AddChoice<std::optional<TDataBits>>(Command, "--data-bits", Options.DataBits, {{"7", db7}, {"8", db8}},
                                            "Data bits (default 8 in RTU, 7 in ASCII)");
        AddChoice<std::optional<TParityScheme>>(Command, "--parity", Options.Parity,
                                                {{"none", psNone}, {"odd", psOdd}, {"even", psEven}},
                                                "Parity (default none in RTU, even in ASCII)");
        AddChoice<std::optional<TStopBits>>(Command, "--stop-bits", Options.StopBits, {{"1", sb1}, {"2", sb2}},
                                            "Stop bits")
            ->default_str("1");
    }
    if (Use.Timing) {
        AddNumber(Command, "--silent-interval", Options.SilentInterval, 0, MaxCardinal,
                  "Silence that ends a frame: characters in RTU, ms in ASCII (default 4)");
        AddNumber(Command, "--min-silent", Options.MinSilentInterval, 0, MaxCardinal,
                  "Shortest silence that ends a frame, ms (default 50)")
            ->type_name("MS");
        AddChoice(Command, "--flow", Options.Flow,
                  {{"none", fcNone}, {"rts-toggle", fcRtsToggle}, {"rts-cts", fcRtsCts}, {"dtr-dsr", fcDtrDsr}},
                  "Flow control")
            ->default_str("none");
        AddNumber(Command, "--rts-hold", Options.RtsHold, 0, MaxCardinal,
                  "With rts-toggle: ms that RTS stays up after a frame (default 0)")
            ->type_name("MS");
    }
    if (Use.FrameEnd) {
        // Maps the two words onto FrameEndByLength: length gives true, silence gives false.
        AddChoice(Command, "--frame-end", Options.FrameEndByLength, {{"length", true}, {"silence", false}},
                  "End a frame when its length is complete and its check is right, or only after the silence")
            ->default_str("length");
        Command.add_flag("--low-latency", Options.LowLatency,
                         "Ask the serial driver for low latency (FTDI: latency timer); a port without it works as is");
    }
    if (Use.Replies) {
        AddNumber(Command, "--timeout", Options.Timeout, 0, MaxCardinal,
                  "How long to wait for a reply, ms; 0 waits without end (default 1000)")
            ->type_name("MS");
        // Starts at 1, because the count includes the first attempt.
        AddNumber(Command, "--retries", Options.Retries, 1, MaxCardinal, "Attempts per request (default 1: no retry)");
    }
}

void AddAddressOption(CLI::App& Command, uint8_t& Address)
{
    // The help shows the value Address holds when this is called, so a caller sets its default
    // first; TClientOptions shows 1.
    AddNumber(Command, "--address", Address, 0, 255, "Server address, 0-255")
        ->default_str(std::to_string(Address));
}

void AddClientOptions(CLI::App& Command, TClientOptions& Options, bool WithBroadcast)
{
    // Every part at its TLineOptionUse default plus Replies, so --port or --tcp is required here.
    TLineOptionUse Use;
    Use.Replies = true;
    AddLineOptions(Command, Options.Line, Use);
    AddAddressOption(Command, Options.Address);
    Command.add_flag("--echo", Options.Echo, "The line echoes each request before the reply (two-wire adapters)");
    AddNumber(Command, "--repeat", Options.Repeat, 1, MaxCardinal, "Send the request N times")
        ->default_str("1");
    AddNumber(Command, "--interval", Options.Interval, 0, MaxCardinal, "With --repeat: ms from one request to the next")
        ->type_name("MS")
        ->default_str("1000");
    Command.add_flag("--json", Options.Json, "Print one JSON object a line per finished request");
    Command.add_flag("--trace", Options.Trace, "Print each frame sent and received, and each failed read, to stderr");
    if (WithBroadcast)
        Command.add_flag("--broadcast", Options.Broadcast, "Send to every server (address 0); no reply follows");
}

void ApplyLineOptions(const TLineOptions& Options, rezidiz::TModbusConnection& Connection)
{
    const auto Tcp = TcpLinkOf(Options);
    // Over TCP the framing decides ASCII, otherwise --mode does. So `--tcp H --framing ascii`
    // defaults to 7E1 like a serial ASCII line.
    const bool Ascii = Tcp ? Tcp->Framing == rezidiz::tfASCII : Options.Mode == rezidiz::tmASCII;
    if (Tcp) {
        // The connection names the endpoint wherever it names its port.
        Connection.SetPort(Tcp->Endpoint.Text());
        // Over TCP the transmission mode is not set here; the framing in Tcp carries it.
        rezidiz::UseTcpLink(Connection, *Tcp);
    } else {
        Connection.SetPort(Options.Port);
        Connection.SetTransmissionMode(Options.Mode);
    }
    const rezidiz::TBaudRate Rate = RateOf(Options.Baud);
    if (Rate == rezidiz::brCustom)
        Connection.SetCustomBaudRate(Options.Baud);
    else
        Connection.SetBaudRate(Rate);
    // Unset parts fall back by framing: ASCII gives 7 data bits and even parity, anything else 8
    // and none; stop bits default to 1.
    Connection.SetDataBits(Options.DataBits.value_or(Ascii ? rezidiz::db7 : rezidiz::db8));
    Connection.SetParity(Options.Parity.value_or(Ascii ? rezidiz::psEven : rezidiz::psNone));
    Connection.SetStopBits(Options.StopBits.value_or(rezidiz::sb1));
    // These five are set only when given, so the connection keeps its own values otherwise, such
    // as its 1000 ms timeout.
    if (Options.SilentInterval)
        Connection.SetSilentInterval(*Options.SilentInterval);
    if (Options.MinSilentInterval)
        Connection.SetMinimumSilentInterval(*Options.MinSilentInterval);
    Connection.SetFlowControl(Options.Flow);
    if (Options.RtsHold)
        Connection.SetRTSHoldDelay(*Options.RtsHold);
    if (Options.Timeout)
        Connection.SetReceiveTimeout(*Options.Timeout);
    if (Options.Retries)
        Connection.SetMaxRetries(*Options.Retries);
    ApplyFrameEndOptions(Options, Connection);
}

TZelvoLineSettings DeviceLineSettings(const TLineOptions& Options, TModbusProtokoll Protocol)
{
    // Starts from the protocol's defaults. Port, TCP and framing are not touched, since the device
    // model sets those itself.
    TZelvoLineSettings Settings = TZelvoLineSettings::Defaults(Protocol);
    Settings.BaudRate = RateOf(Options.Baud);
    // Set alongside BaudRate, so when RateOf returns brCustom the actual rate still travels in
    // CustomBaudRate.
    Settings.CustomBaudRate = Options.Baud;
    Settings.DataBits = Options.DataBits.value_or(Settings.DataBits);
    Settings.Parity = Options.Parity.value_or(Settings.Parity);
    Settings.StopBits = Options.StopBits.value_or(Settings.StopBits);
    Settings.SilentInterval = Options.SilentInterval.value_or(Settings.SilentInterval);
    Settings.MinimumSilentInterval = Options.MinSilentInterval.value_or(Settings.MinimumSilentInterval);
    // Always overwritten, since Flow is not optional; its default is fcNone.
    Settings.FlowControl = Options.Flow;
    Settings.RTSHoldDelay = Options.RtsHold.value_or(Settings.RTSHoldDelay);
    Settings.ReceiveTimeout = Options.Timeout.value_or(Settings.ReceiveTimeout);
    Settings.MaxRetries = Options.Retries.value_or(Settings.MaxRetries);
    return Settings;
}

void ApplyFrameEndOptions(const TLineOptions& Options, rezidiz::TModbusConnection& Connection)
{
    // Both are set every time, so the defaults (length ends a frame, no low latency) replace
    // whatever the connection held.
    Connection.SetEarlyFrameEnd(Options.FrameEndByLength);
    Connection.SetLowLatency(Options.LowLatency);
}

void ReportLowLatency(const rezidiz::TModbusConnection& Connection, std::ostream& Err)
{
    // Speaks only when the connection is open, low latency was asked for, and the connection left
    // a note on why it was not had.
    if (Connection.Active() && Connection.LowLatency() && !Connection.LowLatencyNote().empty())
        Err << "No low latency on " << Connection.Port() << ": " << Connection.LowLatencyNote() << std::endl;
}

void ApplyClientOptions(const TClientOptions& Options, rezidiz::TModbusConnection& Connection,
                        rezidiz::TModbusClient& Client)
{
    // Line options first, then echo and the server address, which the line setup does not set.
    ApplyLineOptions(Options.Line, Connection);
    Connection.SetEchoQueryBeforeReply(Options.Echo);
    Client.SetServerAddress(Options.Address);
}

}  // namespace zelvo::cli
