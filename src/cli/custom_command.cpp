// The custom command: any function code with any request data.

#include "cli/arguments.h"
#include "cli/client_command.h"
#include "cli/commands.h"
#include "modbus/client.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

namespace zelvo::cli {

void AddCustomCommand(CLI::App& App, TCommandAction& Action)
{
    // The parser writes into this state after AddCustomCommand has returned, so it is held by a
    // shared_ptr that the request factory shares.
    struct TState {
        TClientOptions Options;
        uint8_t Command = 0;
        rezidiz::TFrameData Data;
        bool Promiscuous = false;
    };
    auto State = std::make_shared<TState>();
    CLI::App* Command = AddClientCommand(
        App, Action, "custom", "Send any function code with any data and show the reply as it came", State->Options,
        false, [State] {
            // The factory copies the parsed arguments, and the queued lambda captures that copy.
            const TState Args = *State;
            TClientRequest Request{[=](rezidiz::TModbusClient& Client) {
                return Client.InitCustomTransaction(Args.Command, Args.Data, Args.Promiscuous);
            }};
            // Custom makes the session wait for a reply even from address 0. Broadcast stays
            // empty, so this request has no broadcast form.
            Request.Custom = true;
            return Request;
        });
    AddNumber(*Command, "COMMAND", State->Command, 0, 0xFF, "Function code, 0-255")->required();
    Command->add_option_function<std::vector<std::string>>(
        "HEXBYTES",
        [&Data = State->Data](const std::vector<std::string>& Texts) {
            // Each HEXBYTES word is parsed separately and appended. This makes "00 01" and "0001"
            // give the same two bytes. Clearing first drops the bytes of any earlier parse.
            Data.clear();
            for (const std::string& Text : Texts) {
                const rezidiz::TFrameData Bytes = ParseHexBytes(Text, "HEXBYTES");
                Data.insert(Data.end(), Bytes.begin(), Bytes.end());
            }
        },
        "Request data after the function code, as hex digits (\"0001000A\" or \"00 01 00 0A\")");
    Command->add_flag("--promiscuous", State->Promiscuous, "Take a reply from any server address");
}

}  // namespace zelvo::cli
