#pragma once
// The command-line options that set up a serial Modbus link, built once for
// every command that opens a port, so that each takes the same options:
// - TLineOptions: the line itself (port, framing, rate, character format,
//   flow control, frame silence, reply timeout and retries); a command takes
//   the parts that apply to it (TLineOptionUse);
// - TClientOptions: the line plus what a client request needs (server
//   address, echo, polling and output form).

#include "device/zelvo_line_settings.h"
#include "modbus/connection_types.h"
#include "modbus/tcp_link.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace rezidiz {
class TModbusClient;
class TModbusConnection;
}  // namespace rezidiz

namespace zelvo::cli {

struct TLineOptions {
    std::string Port;
    // --tcp HOST[:PORT] in place of --port, checked while parsing; empty for
    // a serial line.
    std::string Tcp;
    rezidiz::TTcpFraming Framing = rezidiz::tfMBAP;
    std::optional<uint32_t> RequestPause;  // ms, RTU or ASCII over TCP
    rezidiz::TTransmissionMode Mode = rezidiz::tmRTU;
    uint32_t Baud = 9600;
    // Unset: 8N1 in RTU, 7E1 in ASCII.
    std::optional<rezidiz::TDataBits> DataBits;
    std::optional<rezidiz::TParityScheme> Parity;
    std::optional<rezidiz::TStopBits> StopBits;
    std::optional<uint32_t> SilentInterval;
    std::optional<uint32_t> MinSilentInterval;
    rezidiz::TFlowControl Flow = rezidiz::fcNone;
    std::optional<uint32_t> RtsHold;
    // A read ends with the frame its length implies (true) or only after
    // the silent interval.
    bool FrameEndByLength = true;
    bool LowLatency = false;
    std::optional<uint32_t> Timeout;  // ms; unset: the connection's 1000
    std::optional<uint32_t> Retries;  // attempts; unset: 1
};

// The parts of the line options a command takes.
struct TLineOptionUse {
    bool PortRequired = true;  // else the command finds a port itself
    bool Mode = true;          // --mode; the device commands name it --protocol
    bool Format = true;        // --baud, --data-bits, --parity, --stop-bits
    bool Timing = true;        // --silent-interval, --min-silent, --flow, --rts-hold
    bool FrameEnd = true;      // --frame-end, --low-latency
    bool Replies = false;      // --timeout, --retries
    bool Tcp = true;           // --tcp, --framing, --request-pause
};

// What the commands that read Zelvo devices through the device model take.
inline constexpr TLineOptionUse DeviceLineUse{.PortRequired = false, .Mode = false, .Replies = true};

struct TClientOptions {
    TLineOptions Line;
    uint8_t Address = 1;
    bool Echo = false;
    uint32_t Repeat = 1;
    uint32_t Interval = 1000;
    bool Json = false;
    bool Broadcast = false;
    bool Trace = false;
};

// The rate member that names Baud, or brCustom when none does.
rezidiz::TBaudRate RateOf(uint32_t Baud);

// The TCP line the options name, or nothing for a serial line.
std::optional<rezidiz::TTcpLinkSettings> TcpLinkOf(const TLineOptions& Options);
// The line as the user named it: the port, or the TCP endpoint.
std::string LineName(const TLineOptions& Options);

// Adds --port (or --tcp with --framing and --request-pause) and the parts of --mode, --baud, --data-bits, --parity,
// --stop-bits, --silent-interval, --min-silent, --flow, --rts-hold,
// --frame-end, --low-latency, --timeout and --retries that Use names. Values
// are checked while the command line is parsed: a bad one is a usage error.
void AddLineOptions(CLI::App& Command, TLineOptions& Options, const TLineOptionUse& Use = {});
// Adds --address; Default is what the option starts with.
void AddAddressOption(CLI::App& Command, uint8_t& Address);
// Adds all the line options, --address, --echo, --repeat, --interval, --json
// and --trace; --broadcast too when WithBroadcast.
void AddClientOptions(CLI::App& Command, TClientOptions& Options, bool WithBroadcast = false);

// Sets the connection's port (or TCP line) and line properties; the
// connection must be closed. Raises the connection's errors.
void ApplyLineOptions(const TLineOptions& Options, rezidiz::TModbusConnection& Connection);
// The protocol's defaults (9600 baud, 8N1 for RTU, 7E1 for ASCII) with what
// the options change, for the device model, which sets port and framing
// itself.
TZelvoLineSettings DeviceLineSettings(const TLineOptions& Options, TModbusProtokoll Protocol);
// --frame-end and --low-latency, which the device model's settings do not
// hold, on its connection.
void ApplyFrameEndOptions(const TLineOptions& Options, rezidiz::TModbusConnection& Connection);
// After opening: says on Err when low latency was asked for but not had.
void ReportLowLatency(const rezidiz::TModbusConnection& Connection, std::ostream& Err);
// The line options, then echo on the connection and the server address on
// the client.
void ApplyClientOptions(const TClientOptions& Options, rezidiz::TModbusConnection& Connection,
                        rezidiz::TModbusClient& Client);

}  // namespace zelvo::cli
