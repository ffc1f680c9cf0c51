#pragma once
// The command-line options that set up a serial Modbus link, in two layers so
// that every command takes what it needs:
// - TLineOptions: the line itself (port, framing, rate, character format,
//   flow control, frame silence), for any command that opens a port;
// - TClientOptions: the line plus what a client request needs (server
//   address, reply timeout, retries, echo, polling and output form).

#include "modbus/connection_types.h"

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
};

struct TClientOptions {
    TLineOptions Line;
    uint8_t Address = 1;
    std::optional<uint32_t> Timeout;
    std::optional<uint32_t> Retries;
    bool Echo = false;
    uint32_t Repeat = 1;
    uint32_t Interval = 1000;
    bool Json = false;
    bool Broadcast = false;
};

// The rate member that names Baud, or brCustom when none does.
rezidiz::TBaudRate RateOf(uint32_t Baud);

// Adds --port (required), --mode, --baud, --data-bits, --parity, --stop-bits,
// --silent-interval, --min-silent, --flow, --rts-hold, --frame-end and
// --low-latency to Command. Values
// are checked while the command line is parsed: a bad one is a usage error.
void AddLineOptions(CLI::App& Command, TLineOptions& Options);
// Adds --frame-end and --low-latency alone (commands with their own line
// options).
void AddFrameEndOptions(CLI::App& Command, bool& FrameEndByLength, bool& LowLatency);
// Adds --address; Default is what the option starts with.
void AddAddressOption(CLI::App& Command, uint8_t& Address);
// Adds the line options, --address, --timeout, --retries, --echo, --repeat,
// --interval and --json; --broadcast too when WithBroadcast.
void AddClientOptions(CLI::App& Command, TClientOptions& Options, bool WithBroadcast = false);

// Sets the connection's port and line properties; the connection must be
// closed. Raises the connection's errors.
void ApplyLineOptions(const TLineOptions& Options, rezidiz::TModbusConnection& Connection);
// After opening: says on Err when low latency was asked for but not had.
void ReportLowLatency(const rezidiz::TModbusConnection& Connection, std::ostream& Err);
// The line options, then the timeout, retries and echo on the connection and
// the server address on the client.
void ApplyClientOptions(const TClientOptions& Options, rezidiz::TModbusConnection& Connection,
                        rezidiz::TModbusClient& Client);

}  // namespace zelvo::cli
