// zelvo-modbus device: reads a Zelvo gas monitor through the device component
// (the same link commands the viewer's grid uses) and prints its decoded
// state, or one register; once, or every --poll ms until SIGINT or SIGTERM.

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/stop_signals.h"
#include "cli/trace_printer.h"
#include "device/date_time.h"
#include "device/zelvo_modbus.h"
#include "modbus/event_loop.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace zelvo::cli {

namespace {

using TJson = nlohmann::ordered_json;
using TClock = std::chrono::steady_clock;

struct TDeviceOptions {
    TModbusProtokoll Protocol = mbpRTU;
    std::string Port;  // empty: the first port found
    uint8_t Address = 3;
    std::optional<uint16_t> Register;
    std::optional<uint32_t> Poll;
    std::optional<uint32_t> Timeout;
    bool Json = false;
    bool Trace = false;
};

const char* const DeviceFooter =
    "Reads the device's 100 holding registers and prints what they mean: protocol, port and address, the\n"
    "device generation, relay and timer bits, flow, time of the last data set, read counter, the eight\n"
    "sensors and the registers in hexadecimal. The line is 9600 baud, 8N1 for RTU and 7E1 for ASCII.\n"
    "Without --port the first serial port found is used. Status texts go to standard error as they come.\n"
    "Exit status: 0 read, 1 the read got no normal reply, 2 a usage or link error.";

std::string Hex4(uint32_t Value)
{
    char Text[16];
    std::snprintf(Text, sizeof Text, "%04X", Value & 0xFFFFu);
    return Text;
}

// The float as the shortest decimal that reads back as it, so that 0.1f is
// 0.1 and not 0.100000001490116.
double Shortest(float Value)
{
    char Text[32];
    const auto Result = std::to_chars(Text, Text + sizeof Text - 1, Value);
    *Result.ptr = '\0';
    return std::strtod(Text, nullptr);
}

// "2024-06-15T14:30:20" (Separator 'T') or "2024-06-15 14:30:20".
std::string DateTimeText(TDateTime Value, char Separator)
{
    const TDateTimeParts Parts = DecodeDateTime(Value);
    char Text[40];
    std::snprintf(Text, sizeof Text, "%04d-%02d-%02d%c%02d:%02d:%02d", Parts.Year, Parts.Month, Parts.Day, Separator,
                  Parts.Hour, Parts.Minute, Parts.Second);
    return Text;
}

// Characters, not bytes: "ß" and "°" take two bytes but one column.
size_t Columns(const std::string& Text)
{
    size_t Count = 0;
    for (const char c : Text)
        Count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return Count;
}

// Text padded with blanks to Width columns, or followed by one blank.
std::string Pad(const std::string& Text, size_t Width)
{
    const size_t Used = Columns(Text);
    return Text + std::string(Used < Width ? Width - Used : 1, ' ');
}

std::string Bits(const TZelvoModbus& Device, bool (TZelvoModbus::*Bit)(int32_t) const, int32_t Count)
{
    // Highest bit first, as the grid draws them.
    std::string Text;
    for (int32_t i = Count - 1; i >= 0; --i)
        Text += std::string((Device.*Bit)(i) ? "1" : "0") + (i > 0 ? " " : "");
    return Text;
}

void PrintState(const TZelvoModbus& Device, std::ostream& Out)
{
    const auto Row = [&Out](const std::string& Label, const std::string& Value) {
        Out << Pad(Label, 16) << Value << '\n';
    };
    Row("Modbus-Typ", Device.ModbusProtokoll());
    Row("Port", Device.oZelvoModbusConnection->Port());
    Row("Adress", std::to_string(Device.ModbusAdress()));
    Row("Typ", Device.ModbusTyp());
    Row("Relais 8..0", Bits(Device, &TZelvoModbus::GetRelaisBit, RelayCount));
    // Each timer bit under the relay bit of the same number.
    Row("Timer 7..0", "  " + Bits(Device, &TZelvoModbus::GetTimerBit, TimerCount));
    Row("Status", std::to_string(Device.iSensorDeviceStatus));
    Row("Durchfluß", std::to_string(Device.iSensorDurchfluss) + " dl");
    Row("Aktualisierung", Device.dtLastDataRead == 0 ? "-" : DateTimeText(Device.dtLastDataRead, ' '));
    Row("Zugriff", std::to_string(Device.iSensorReadCounter));

    Out << '\n';
    const auto SensorRow = [&Out](const std::string& Sensor, const std::string& Temperature,
                                  const std::string& Value, const std::string& MilliVolts) {
        Out << Pad(Sensor, 28) << Pad(Temperature, 14) << Pad(Value, 24) << MilliVolts << '\n';
    };
    SensorRow("Sensor", "Temperatur", "Wert", "mV");
    for (int32_t i = 0; i < SensorCount; ++i)
        SensorRow(std::to_string(i) + " " + Device.GetSensorStr(i), Device.GetTemperaturStr(i),
                Device.GetValueStr(i) + " " + Device.GetMasseinheitStr(i) + " " + Device.GetGasnameStr(i),
                Device.GetmVStr(i));

    Out << "\nRegister";
    for (int32_t Column = 0; Column < 10; ++Column)
        Out << "    " << Column;
    Out << '\n';
    for (int32_t First = 0; First < SensorRegisterCount; First += 10) {
        char Label[16];
        std::snprintf(Label, sizeof Label, "%8d", First);
        Out << Label;
        for (int32_t n = First; n < First + 10; ++n)
            Out << ' ' << Hex4(Device.GetRegisterData(n));
        Out << '\n';
    }
}

TJson StateJson(const TZelvoModbus& Device)
{
    TJson Relays = TJson::array();
    for (int32_t i = 0; i < RelayCount; ++i)
        Relays.push_back(Device.GetRelaisBit(i));
    TJson Timers = TJson::array();
    for (int32_t i = 0; i < TimerCount; ++i)
        Timers.push_back(Device.GetTimerBit(i));
    TJson Sensors = TJson::array();
    for (int32_t i = 0; i < SensorCount; ++i)
        Sensors.push_back({{"status", Device.GetSensorStr(i)},
                           {"image", Device.GetImageIndex(i)},
                           {"temperature", Device.GetTemperaturStr(i)},
                           {"value", Device.GetValueStr(i)},
                           {"unit", Device.GetMasseinheitStr(i)},
                           {"gas", Device.GetGasnameStr(i)},
                           {"mV", Device.GetmVStr(i)},
                           {"temperatureValue", Shortest(Device.GetTemperatur(i))},
                           {"valueNumber", Shortest(Device.GetValue(i))},
                           {"mVValue", Shortest(Device.GetmV(i))}});
    TJson Registers = TJson::array();
    for (int32_t n = 0; n < SensorRegisterCount; ++n)
        Registers.push_back(Device.GetRegisterData(n));
    return {{"protocol", Device.ModbusProtokoll()},
            {"port", Device.oZelvoModbusConnection->Port()},
            {"address", Device.ModbusAdress()},
            {"type", Device.ModbusTyp()},
            {"lastDataRead", Device.dtLastDataRead == 0 ? TJson(nullptr) : TJson(DateTimeText(Device.dtLastDataRead, 'T'))},
            {"readCounter", Device.iSensorReadCounter},
            {"flow", Device.iSensorDurchfluss},
            {"deviceStatus", Device.iSensorDeviceStatus},
            {"relays", Relays},
            {"timers", Timers},
            {"sensors", Sensors},
            {"registers", Registers}};
}

// Runs the device's reads and prints each result.
class TDeviceSession {
public:
    TDeviceSession(const TDeviceOptions& Options, TCommandIO& IO) : FOptions(Options), FIO(IO)
    {
        FDevice.OnModbusMSGEvent = [this](TZelvoModbus*, int32_t, const std::string& Text) {
            FIO.Err << Text << std::endl;
        };
        rezidiz::TModbusConnection& Connection = *FDevice.oZelvoModbusConnection;
        Connection.OnFatalThreadException = [this](rezidiz::TModbusConnection*, const std::exception& E) {
            FLineLost = E.what();
        };
        if (FOptions.Trace) {
            FTrace = std::make_unique<TTracePrinter>(FIO.Err);
            FTrace->Attach(Connection);
        }
        rezidiz::TModbusClient& Client = *FDevice.oZelvoModbusClient;
        Client.OnTransactionProcessed = [this](rezidiz::TModbusClient*, const rezidiz::TTransactionInfo& Info,
                                               uint8_t, bool) {
            if (FTrace)
                FTrace->TransactionProcessed(Info);
            FReply = Info.Reply;
            FDone = true;
        };
        // The device keeps a single register's value only for registers other
        // than the generation marker; the command prints it in every case.
        auto DeviceHandler = Client.OnHoldingRegistersRead;
        Client.OnHoldingRegistersRead = [this, DeviceHandler](rezidiz::TModbusClient* Sender,
                                                              const rezidiz::TTransactionInfo& Info, uint16_t StartReg,
                                                              uint16_t RegCount, const rezidiz::TRegValues& Values) {
            if (RegCount == 1 && !Values.empty())
                FRegisterValue = Values[0];
            if (DeviceHandler)
                DeviceHandler(Sender, Info, StartReg, RegCount, Values);
        };
    }

    int Run(const TStopSignals* Stop)
    {
        // As the viewer keeps them, so that the state printed names them.
        FDevice.iModbusProtokoll = FOptions.Protocol;
        FDevice.iModbusAdress = FOptions.Address;
        const std::string Port = FOptions.Port.empty() ? FDevice.SelectedComPort() : FOptions.Port;
        FDevice.Start(FOptions.Protocol, Port, FOptions.Address);
        if (FOptions.Timeout)
            FDevice.oZelvoModbusConnection->SetReceiveTimeout(*FOptions.Timeout);
        // A read cut short by a stop request does not count.
        int Result = ExitFailedRequest;
        do {
            const TClock::time_point Began = TClock::now();
            Result = ReadOnce(Stop).value_or(Result);
            if (!FLineLost.empty() || !FDevice.oZelvoModbusConnection->Active())
                break;
            const auto Next = Began + std::chrono::milliseconds(FOptions.Poll.value_or(0));
            if (FOptions.Poll && TClock::now() < Next)
                rezidiz::RunUntil([&] { return Stop->Requested() || TClock::now() >= Next; },
                                  std::chrono::ceil<std::chrono::milliseconds>(Next - TClock::now()));
        } while (FOptions.Poll && !Stop->Requested());
        FDevice.Close();
        if (!FLineLost.empty())
            throw std::runtime_error(FLineLost);
        return Result;
    }

private:
    // The exit code of one read; nothing when a stop request ended it.
    std::optional<int> ReadOnce(const TStopSignals* Stop)
    {
        FDone = false;
        FReply = rezidiz::srNone;
        if (FOptions.Register) {
            FDevice.iReadRegister = *FOptions.Register;
            FDevice.RegisterRead(*FOptions.Register);
        } else {
            FDevice.OneShot();
        }
        // The engine ends every transaction within its timeouts; a lost line
        // or a stop request ends the wait early.
        const auto Finished = [&] {
            return FDone || !FLineLost.empty() || !FDevice.oZelvoModbusConnection->Active() ||
                   (Stop && Stop->Requested());
        };
        while (!Finished())
            rezidiz::RunUntil(Finished, std::chrono::hours(1));
        if (!FDone && Stop && Stop->Requested())
            return std::nullopt;
        if (!FDone || FReply != rezidiz::srNormalReply)
            return ExitFailedRequest;
        Print();
        return ExitSuccess;
    }

    void Print()
    {
        if (FOptions.Register) {
            const uint16_t Reg = *FOptions.Register;
            if (FOptions.Json)
                FIO.Out << TJson{{"register", Reg}, {"value", FRegisterValue}}.dump() << std::endl;
            else
                FIO.Out << "Register:" << Hex4(Reg) << " (" << Reg << ")  " << Hex4(FRegisterValue) << " ("
                        << FRegisterValue << ")" << std::endl;
            return;
        }
        if (FOptions.Json) {
            FIO.Out << StateJson(FDevice).dump() << std::endl;
        } else {
            if (FBlocks++ > 0)
                FIO.Out << '\n';
            std::ostringstream Block;
            PrintState(FDevice, Block);
            FIO.Out << Block.str() << std::flush;
        }
    }

    const TDeviceOptions& FOptions;
    TCommandIO& FIO;
    std::unique_ptr<TTracePrinter> FTrace;  // before FDevice: it outlives the link
    TZelvoModbus FDevice;
    std::string FLineLost;
    bool FDone = false;
    rezidiz::TServerReply FReply = rezidiz::srNone;
    uint16_t FRegisterValue = 0;
    uint32_t FBlocks = 0;
};

int RunDevice(const TDeviceOptions& Options, TCommandIO& IO)
{
    // Before the link's worker starts, so that the signals reach the watcher only.
    std::unique_ptr<TStopSignals> Stop;
    if (Options.Poll)
        Stop = std::make_unique<TStopSignals>();
    TDeviceSession Session(Options, IO);
    return Session.Run(Stop.get());
}

}  // namespace

void AddDeviceCommand(CLI::App& App, TCommandAction& Action)
{
    auto Options = std::make_shared<TDeviceOptions>();
    CLI::App* Command = App.add_subcommand("device", "Read a Zelvo gas monitor and print its state");
    Command->footer(DeviceFooter);
    AddChoice(*Command, "--protocol", Options->Protocol, {{"rtu", mbpRTU}, {"ascii", mbpAscii}}, "Modbus RTU or ASCII")
        ->default_str("rtu");
    Command->add_option("--port", Options->Port, "Serial device, e.g. /dev/ttyUSB0 (default: the first one found)")
        ->type_name("PATH");
    AddNumber(*Command, "--address", Options->Address, 1, 255, "The device's server address, 1-255")
        ->default_str("3");
    AddNumber(*Command, "--register", Options->Register, 0, 65535, "Read this holding register alone");
    AddNumber(*Command, "--poll", Options->Poll, 0, UINT32_MAX, "Read again every MS ms until SIGINT or SIGTERM")
        ->type_name("MS");
    AddNumber(*Command, "--timeout", Options->Timeout, 0, UINT32_MAX,
              "How long to wait for a reply, ms; 0 waits without end (default 1000)")
        ->type_name("MS");
    Command->add_flag("--json", Options->Json, "Print one JSON object per read");
    Command->add_flag("--trace", Options->Trace, "Print each frame sent and received, and each failed read, to stderr");
    Command->callback([Options, &Action] { Action = [Options](TCommandIO& IO) { return RunDevice(*Options, IO); }; });
}

}  // namespace zelvo::cli
