/*
 * Adds the serial-line options of a device command and folds them into line settings. Every option
 * is an optional that stays empty unless the user gives it. DeviceLineSettings therefore starts
 * from the defaults for the protocol and overrides only the fields that were set. For example,
 * --parity odd in ASCII keeps 7 data bits but replaces even parity.
 */
#include "cli/device_line_options.h"

#include "cli/arguments.h"
#include "cli/link_options.h"

#include <CLI/CLI.hpp>

#include <limits>

namespace zelvo::cli {

void AddDeviceLineOptions(CLI::App& Command, TDeviceLineOptions& Options)
{
    using namespace rezidiz;
    constexpr uint32_t MaxCardinal = std::numeric_limits<uint32_t>::max();
    // A rate is kept both as RateOf's rate and verbatim as CustomBaudRate, so a rate such as
    // 250000 reaches the link.
    AddNumber(Command, "--baud", Options.Baud, 1, MaxCardinal, "Bits per second; any rate the port takes")
        ->default_str("9600");
    AddChoice<std::optional<TDataBits>>(Command, "--data-bits", Options.DataBits, {{"7", db7}, {"8", db8}},
                                        "Data bits (default 8 in RTU, 7 in ASCII)");
    AddChoice<std::optional<TParityScheme>>(Command, "--parity", Options.Parity,
                                            {{"none", psNone}, {"odd", psOdd}, {"even", psEven}},
                                            "Parity (default none in RTU, even in ASCII)");
    AddChoice<std::optional<TStopBits>>(Command, "--stop-bits", Options.StopBits, {{"1", sb1}, {"2", sb2}},
                                        "Stop bits (default 1)");
    // --timeout 0 is accepted and goes into ReceiveTimeout, which the device command then treats
    // as waiting without end.
    AddNumber(Command, "--timeout", Options.Timeout, 0, MaxCardinal,
              "How long to wait for a reply, ms; 0 waits without end (default 1000)")
        ->type_name("MS");
    // --retries starts at 1, because MaxRetries counts attempts and zero attempts would never
    // send.
    AddNumber(Command, "--retries", Options.Retries, 1, MaxCardinal, "Attempts per read (default 1: no retry)");
}

TZelvoLineSettings DeviceLineSettings(const TDeviceLineOptions& Options, TModbusProtokoll Protocol)
{
    // These defaults give 9600 baud with 8N1 for RTU and 7E1 for ASCII, as the device command's
    // footer states.
    TZelvoLineSettings Settings = TZelvoLineSettings::Defaults(Protocol);
    if (Options.Baud) {
        Settings.BaudRate = RateOf(*Options.Baud);
        Settings.CustomBaudRate = *Options.Baud;
    }
    if (Options.DataBits)
        Settings.DataBits = *Options.DataBits;
    if (Options.Parity)
        Settings.Parity = *Options.Parity;
    if (Options.StopBits)
        Settings.StopBits = *Options.StopBits;
    if (Options.Timeout)
        Settings.ReceiveTimeout = *Options.Timeout;
    if (Options.Retries)
        Settings.MaxRetries = *Options.Retries;
    return Settings;
}

}  // namespace zelvo::cli
