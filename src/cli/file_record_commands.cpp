// The file record commands: read-file-record FILE:RECORD:COUNT...,
// write-file-record FILE:RECORD:V1,V2,...

#include "cli/client_command.h"
#include "cli/commands.h"
#include "cli/numbers.h"
#include "modbus/client.h"
#include "modbus/file_record.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::cli {

namespace {

using rezidiz::TModbusClient;
using rezidiz::TModbusFileRecordList;


// One record of the command line: a file, its first register and either a
// count (reading) or the values (writing).
struct TRecordArgument {
    // Parsed over the full 0..MaxWord range.
    uint16_t File = 0;
    // Bounded by TModbusFileRecord::MaxRegister when parsed.
    uint16_t Record = 0;
    // Set only by read-file-record, and never below 1.
    uint16_t Count = 0;
    // Set only by write-file-record, in the order the values were given.
    std::vector<uint16_t> Values;
};

// Splits at every separator and keeps empty parts: "a::b" gives "a", "", "b", and text without the
// separator gives one part. The views point into Text's storage, so the caller's string must
// outlive them.
std::vector<std::string_view> Split(std::string_view Text, char Separator)
{
    std::vector<std::string_view> Parts;
    for (;;) {
        const size_t At = Text.find(Separator);
        Parts.push_back(Text.substr(0, At));
        if (At == std::string_view::npos)
            return Parts;
        Text.remove_prefix(At + 1);
    }
}

// "FILE:RECORD:REST" with REST handed to Last.
template <typename TLast>
TRecordArgument ParseRecord(const std::string& Text, const std::string& What, TLast Last)
{
    // Exactly three parts are required, so "1:2" and "1:2:3:4" are both rejected; the write values
    // use commas, so they never add colons.
    const std::vector<std::string_view> Parts = Split(Text, ':');
    if (Parts.size() != 3)
        throw CLI::ValidationError(What, "'" + Text + "' is not of the form " + What);
    TRecordArgument Argument;
    Argument.File = static_cast<uint16_t>(ParseNumber(Parts[0], 0, MaxWord, What + " FILE"));
    Argument.Record = static_cast<uint16_t>(ParseNumber(Parts[1], 0, rezidiz::TModbusFileRecord::MaxRegister,
                                                    What + " RECORD"));
    // Last parses the third part into Count or Values, and its parse errors pass out unchanged.
    Last(Argument, Parts[2]);
    return Argument;
}

void AddReadFileRecord(CLI::App& App, TCommandAction& Action)
{
    struct TState {
        TClientOptions Options;
        std::vector<TRecordArgument> Records;
    };
    // State is shared by the option callback, which fills Records while arguments are parsed, and
    // the command callback, which runs later and reads them.
    auto State = std::make_shared<TState>();
    CLI::App* Command = AddClientCommand(
        App, Action, "read-file-record", "Read file records (function 20)", State->Options, false, [State] {
            // Copied so that the request closure owns its records apart from State.
            const std::vector<TRecordArgument> Records = State->Records;
            // The list is rebuilt each time the request runs, with the records in command-line
            // order.
            return TClientRequest{[=](TModbusClient& Client) {
                TModbusFileRecordList List;
                for (const TRecordArgument& Argument : Records)
                    List.Add(Argument.File, Argument.Record, Argument.Count);
                return Client.ReadFileRecord(List);
            }};
        });
    Command
        ->add_option_function<std::vector<std::string>>(
            "FILE:RECORD:COUNT",
            [&Records = State->Records](const std::vector<std::string>& Texts) {
                // Cleared first so that a second parse does not append to the records of an
                // earlier one.
                Records.clear();
                for (const std::string& Text : Texts)
                    Records.push_back(
                        ParseRecord(Text, "FILE:RECORD:COUNT", [](TRecordArgument& Argument, std::string_view Count) {
                            // A count of 0 is refused; the upper bound is MaxWord.
                            Argument.Count = static_cast<uint16_t>(ParseNumber(Count, 1, MaxWord, "COUNT"));
                        }));
            },
            "Registers to read: file number, first record number (0-9999), number of registers")
        ->required();
}

void AddWriteFileRecord(CLI::App& App, TCommandAction& Action)
{
    struct TState {
        TClientOptions Options;
        std::vector<TRecordArgument> Records;
    };
    auto State = std::make_shared<TState>();
    CLI::App* Command = AddClientCommand(
        App, Action, "write-file-record", "Write file records (function 21)", State->Options, false, [State] {
            const std::vector<TRecordArgument> Records = State->Records;
            return TClientRequest{[=](TModbusClient& Client) {
                TModbusFileRecordList List;
                for (const TRecordArgument& Argument : Records)
                    List.Add(Argument.File, Argument.Record, Argument.Values);
                return Client.WriteFileRecord(List);
            }};
        });
    Command
        ->add_option_function<std::vector<std::string>>(
            "FILE:RECORD:VALUES",
            [&Records = State->Records](const std::vector<std::string>& Texts) {
                Records.clear();
                for (const std::string& Text : Texts)
                    Records.push_back(
                        ParseRecord(Text, "FILE:RECORD:VALUES", [](TRecordArgument& Argument, std::string_view Values) {
                            // Each comma-separated part is parsed as a 0..MaxWord value, so
                            // "1:0:5,6" writes two registers starting at record 0.
                            for (std::string_view Value : Split(Values, ','))
                                Argument.Values.push_back(static_cast<uint16_t>(ParseNumber(Value, 0, MaxWord, "VALUE")));
                        }));
            },
            "Registers to write: file number, first record number (0-9999), values separated by commas")
        ->required();
}

}  // namespace

// Both commands are registered on the same parent and share the same action slot.
void AddFileRecordCommands(CLI::App& App, TCommandAction& Action)
{
    AddReadFileRecord(App, Action);
    AddWriteFileRecord(App, Action);
}

}  // namespace zelvo::cli
