// The register commands: read-holding, read-input, write-register,
// write-registers, mask-write, read-write.

#include "cli/arguments.h"
#include "cli/client_command.h"
#include "cli/commands.h"
#include "cli/numbers.h"
#include "modbus/client.h"
#include "modbus/connection.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace zelvo::cli {

namespace {

using rezidiz::TModbusClient;
using rezidiz::TModbusConnection;
using rezidiz::TRegValues;


// One builder serves functions 3 and 4. Input chooses input registers over holding registers.
void AddReadRegisters(CLI::App& App, TCommandAction& Action, const char* Name, const char* Description,
                      bool Input)
{
    // Parsed values are held in a shared state, since CLI11 writes into it during parsing and the
    // request builder reads it afterwards.
    struct TState {
        TClientOptions Options;
        uint16_t Start = 0;
        uint16_t Count = 0;
    };
    auto State = std::make_shared<TState>();
    // The builder runs after parsing. It copies Start and Count into the request, so the request
    // no longer depends on State.
    CLI::App* Command = AddClientCommand(App, Action, Name, Description, State->Options, false, [State, Input] {
        const uint16_t Start = State->Start;
        const uint16_t Count = State->Count;
        return TClientRequest{[=](TModbusClient& Client) {
            return Input ? Client.ReadInputRegisters(Start, Count) : Client.ReadHoldingRegisters(Start, Count);
        }};
    });
    // Positionals fill in the order they are added here: START first, then COUNT.
    AddNumber(*Command, "START", State->Start, 0, MaxWord, "First register address")->required();
    // Only the 16-bit range is checked here. The help names the protocol's count.
    AddNumber(*Command, "COUNT", State->Count, 0, MaxWord, "Number of registers, 1-125")->required();
}

void AddWriteRegister(CLI::App& App, TCommandAction& Action)
{
    struct TState {
        TClientOptions Options;
        uint16_t Address = 0;
        uint16_t Value = 0;
    };
    auto State = std::make_shared<TState>();
    CLI::App* Command = AddClientCommand(
        App, Action, "write-register", "Write one holding register (function 6)", State->Options, true, [State] {
            const uint16_t Address = State->Address;
            const uint16_t Value = State->Value;
            // Write requests give both a TModbusClient form and a TModbusConnection form, with the
            // same address and value in each.
            return TClientRequest{
                [=](TModbusClient& Client) { return Client.WriteSingleRegister(Address, Value); },
                [=](TModbusConnection& Connection) {
                    return Connection.WriteSingleRegister(Address, Value, nullptr);
                }};
        });
    AddNumber(*Command, "ADDR", State->Address, 0, MaxWord, "Register address")->required();
    // Any 16-bit value, 0 to 65535.
    AddNumber(*Command, "VALUE", State->Value, 0, MaxWord, "Value, 0-65535")->required();
}

void AddWriteRegisters(CLI::App& App, TCommandAction& Action)
{
    struct TState {
        TClientOptions Options;
        uint16_t Start = 0;
        TRegValues Values;
    };
    auto State = std::make_shared<TState>();
    CLI::App* Command = AddClientCommand(
        App, Action, "write-registers", "Write holding registers (function 16)", State->Options, true, [State] {
            const uint16_t Start = State->Start;
            // Copied by value, so the request keeps its own list of values.
            const TRegValues Values = State->Values;
            return TClientRequest{
                [=](TModbusClient& Client) { return Client.WriteMultipleRegisters(Start, Values); },
                [=](TModbusConnection& Connection) {
                    return Connection.WriteMultipleRegisters(Start, Values, nullptr);
                }};
        });
    AddNumber(*Command, "START", State->Start, 0, MaxWord, "First register address")->required();
    // VALUE is added last and takes every remaining argument, so START must come before the
    // values.
    AddNumbers(*Command, "VALUE", State->Values, 0, MaxWord, "Values, 1-123 of them")->required();
}

void AddMaskWrite(CLI::App& App, TCommandAction& Action)
{
    struct TState {
        TClientOptions Options;
        uint16_t Address = 0;
        uint16_t AndMask = 0;
        uint16_t OrMask = 0;
    };
    auto State = std::make_shared<TState>();
    // With old 0x00FF, AND 0x0F0F and OR 0xF000, the help's formula gives 0x000F | (0xF000 &
    // 0xF0F0) = 0xF00F.
    CLI::App* Command = AddClientCommand(
        App, Action, "mask-write", "Change bits of a holding register: new = (old AND and) OR (or AND NOT and) "
                                   "(function 22)",
        State->Options, false, [State] {
            const uint16_t Address = State->Address;
            const uint16_t AndMask = State->AndMask;
            const uint16_t OrMask = State->OrMask;
            // The masks go to the client unchanged.
            return TClientRequest{[=](TModbusClient& Client) {
                return Client.MaskWriteSingleRegister(Address, AndMask, OrMask);
            }};
        });
    AddNumber(*Command, "ADDR", State->Address, 0, MaxWord, "Register address")->required();
    AddNumber(*Command, "AND", State->AndMask, 0, MaxWord, "AND mask")->required();
    AddNumber(*Command, "OR", State->OrMask, 0, MaxWord, "OR mask")->required();
}

void AddReadWrite(CLI::App& App, TCommandAction& Action)
{
    struct TState {
        TClientOptions Options;
        uint16_t ReadStart = 0;
        uint16_t ReadCount = 0;
        uint16_t WriteStart = 0;
        TRegValues Values;
    };
    auto State = std::make_shared<TState>();
    CLI::App* Command = AddClientCommand(
        App, Action, "read-write", "Write holding registers, then read holding registers (function 23)",
        State->Options, false, [State] {
            // Copies the whole state, options included, so one value is captured by the request.
            const TState Args = *State;
            return TClientRequest{[=](TModbusClient& Client) {
                return Client.ReadWriteMultipleRegisters(Args.ReadStart, Args.ReadCount, Args.WriteStart,
                                                         Args.Values);
            }};
        });
    // Positional order is READ_START, READ_COUNT, WRITE_START, then every remaining argument as a
    // VALUE.
    AddNumber(*Command, "READ_START", State->ReadStart, 0, MaxWord, "First register to read")->required();
    AddNumber(*Command, "READ_COUNT", State->ReadCount, 0, MaxWord, "Number of registers to read, 1-125")
        ->required();
    AddNumber(*Command, "WRITE_START", State->WriteStart, 0, MaxWord, "First register to write")->required();
    AddNumbers(*Command, "VALUE", State->Values, 0, MaxWord, "Values to write, 1-121 of them")->required();
}

}  // namespace

// All six subcommands share Action, and only the callback of the subcommand given sets it.
void AddRegisterCommands(CLI::App& App, TCommandAction& Action)
{
    AddReadRegisters(App, Action, "read-holding", "Read holding registers (function 3)", false);
    AddReadRegisters(App, Action, "read-input", "Read input registers (function 4)", true);
    AddWriteRegister(App, Action);
    AddWriteRegisters(App, Action);
    AddMaskWrite(App, Action);
    AddReadWrite(App, Action);
}

}  // namespace zelvo::cli
