// The coil and discrete input commands: read-coils, read-discrete,
// write-coil, write-coils.

#include "cli/arguments.h"
#include "cli/client_command.h"
#include "cli/commands.h"
#include "cli/numbers.h"
#include "modbus/client.h"
#include "modbus/connection.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <vector>

namespace zelvo::cli {

namespace {

using rezidiz::TBitValues;
using rezidiz::TModbusClient;
using rezidiz::TModbusConnection;


// Registers a read of coils or, with Inputs, of discrete inputs. The shared state is held by the
// request maker, so the parsed values live as long as AddClientCommand requires.
void AddReadBits(CLI::App& App, TCommandAction& Action, const char* Name, const char* Description, bool Inputs)
{
    struct TState {
        TClientOptions Options;
        uint16_t Start = 0;
        uint16_t Count = 0;
    };
    auto State = std::make_shared<TState>();
    CLI::App* Command = AddClientCommand(App, Action, Name, Description, State->Options, false, [State, Inputs] {
        // The parsed values are copied when the command runs, so the request closure carries them
        // by value.
        const uint16_t Start = State->Start;
        const uint16_t Count = State->Count;
        return TClientRequest{[=](TModbusClient& Client) {
            // Passing false for broadcast means address 0 is refused for reads, because this
            // request has no broadcast path.
            return Inputs ? Client.ReadDiscreteInputs(Start, Count) : Client.ReadCoils(Start, Count);
        }};
    });
    AddNumber(*Command, "START", State->Start, 0, MaxWord, "First address")->required();
    AddNumber(*Command, "COUNT", State->Count, 0, MaxWord, "Number of bits, 1-2008")->required();
}

void AddWriteCoil(CLI::App& App, TCommandAction& Action)
{
    struct TState {
        TClientOptions Options;
        uint16_t Address = 0;
        uint8_t Value = 0;
    };
    auto State = std::make_shared<TState>();
    CLI::App* Command = AddClientCommand(
        App, Action, "write-coil", "Switch one coil on or off (function 5)", State->Options, true, [State] {
            const uint16_t Address = State->Address;
            // VALUE is parsed into a byte limited to 0-1 and then turned into a bool.
            const bool Value = State->Value != 0;
            // The second callable is the broadcast path, which writes through the connection
            // directly without the client and gets no reply.
            return TClientRequest{
                [=](TModbusClient& Client) { return Client.WriteSingleCoil(Address, Value); },
                [=](TModbusConnection& Connection) { return Connection.WriteSingleCoil(Address, Value, nullptr); }};
        });
    AddNumber(*Command, "ADDR", State->Address, 0, MaxWord, "Coil address")->required();
    AddNumber(*Command, "VALUE", State->Value, 0, 1, "1 on, 0 off")->required();
}

void AddWriteCoils(CLI::App& App, TCommandAction& Action)
{
    struct TState {
        TClientOptions Options;
        uint16_t Start = 0;
        std::vector<uint8_t> Bits;
    };
    auto State = std::make_shared<TState>();
    CLI::App* Command = AddClientCommand(
        App, Action, "write-coils", "Switch coils on or off (function 15)", State->Options, true, [State] {
            const uint16_t Start = State->Start;
            // The 0/1 bytes become coil values in the order they were given on the command line.
            const TBitValues Values(State->Bits.begin(), State->Bits.end());
            return TClientRequest{
                [=](TModbusClient& Client) { return Client.WriteMultipleCoils(Start, Values); },
                [=](TModbusConnection& Connection) {
                    return Connection.WriteMultipleCoils(Start, Values, nullptr);
                }};
        });
    AddNumber(*Command, "START", State->Start, 0, MaxWord, "First coil address")->required();
    // AddNumbers clears the vector before filling it, so the list holds only the values of the
    // last parse.
    AddNumbers(*Command, "BIT", State->Bits, 0, 1, "1 on, 0 off, one per coil (1-1976 of them)")->required();
}

}  // namespace

// Registers the four bit commands; only the two writes accept --broadcast.
void AddBitCommands(CLI::App& App, TCommandAction& Action)
{
    AddReadBits(App, Action, "read-coils", "Read coils (function 1)", false);
    AddReadBits(App, Action, "read-discrete", "Read discrete inputs (function 2)", true);
    AddWriteCoil(App, Action);
    AddWriteCoils(App, Action);
}

}  // namespace zelvo::cli
