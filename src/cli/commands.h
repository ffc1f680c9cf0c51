#pragma once
// The groups of commands of the command-line tool. Each adds its subcommands
// to App; the subcommand the user names stores its action in Action.
// RegisterAllCommands (cli_app.cpp) calls every group once.

#include "cli/command.h"

namespace CLI {
class App;
}

namespace zelvo::cli {

// read-holding, read-input, write-register, write-registers, mask-write, read-write
void AddRegisterCommands(CLI::App& App, TCommandAction& Action);
// read-coils, read-discrete, write-coil, write-coils
void AddBitCommands(CLI::App& App, TCommandAction& Action);
// read-exception-status, diagnostics, report-server-id
void AddServerInfoCommands(CLI::App& App, TCommandAction& Action);
// read-file-record, write-file-record
void AddFileRecordCommands(CLI::App& App, TCommandAction& Action);
// custom
void AddCustomCommand(CLI::App& App, TCommandAction& Action);
// simulate: the simulated gas monitor
void AddSimulateCommand(CLI::App& App, TCommandAction& Action);
// monitor: print every frame heard on a line
void AddMonitorCommand(CLI::App& App, TCommandAction& Action);
// device: read a Zelvo gas monitor through the device component
void AddDeviceCommand(CLI::App& App, TCommandAction& Action);
// publish: poll Zelvo devices and publish their readings over MQTT
void AddPublishCommand(CLI::App& App, TCommandAction& Action);
// history: the readings a store keeps
void AddHistoryCommand(CLI::App& App, TCommandAction& Action);
// journal, journal add, journal interval, journal due
void AddJournalCommand(CLI::App& App, TCommandAction& Action);
// gateway: a Modbus TCP server that shares one line with several masters
void AddGatewayCommand(CLI::App& App, TCommandAction& Action);
// ports: the serial ports of this machine
void AddPortsCommand(CLI::App& App, TCommandAction& Action);
// scan: find the devices on a line
void AddScanCommand(CLI::App& App, TCommandAction& Action);

}  // namespace zelvo::cli
