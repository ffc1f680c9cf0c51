// The device's decoded reading as text and as JSON.

#include "device/state_report.h"

#include "device/sensor_state.h"
#include "device/zelvo_modbus.h"
#include "device/zelvo_reading.h"
#include "modbus/tcp_endpoint.h"
#include "modbus/tcp_framing.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace zelvo {

using TJson = nlohmann::ordered_json;

namespace {

// The float as the shortest decimal that reads back as it, so that 0.1f is
// 0.1 and not 0.100000001490116.
double Shortest(float Value)
{
    // One byte is held back for the terminator; to_chars without a precision gives the shortest
    // text that reads back as the float, and strtod turns that text into the double nearest it.
    char Text[32];
    const auto Result = std::to_chars(Text, Text + sizeof Text - 1, Value);
    *Result.ptr = '\0';
    return std::strtod(Text, nullptr);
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
    // A text as wide as Width or wider still gets one blank, so columns never run together:
    // "Aktualisierung" (14) padded to 16 gets two.
    return Text + std::string(Used < Width ? Width - Used : 1, ' ');
}

// Bit selects RelayBit or TimerBit, so one loop writes either row: bits separated by single
// blanks, none after bit 0.
std::string Bits(const TZelvoReading& Reading, bool (TZelvoReading::*Bit)(int32_t) const, int32_t Count)
{
    // Highest bit first, as the grid draws them.
    std::string Text;
    for (int32_t i = Count - 1; i >= 0; --i)
        Text += std::string((Reading.*Bit)(i) ? "1" : "0") + (i > 0 ? " " : "");
    return Text;
}

}  // namespace

std::string Hex4(uint32_t Value)
{
    char Text[16];
    // Only the low 16 bits are printed, as four upper-case hex digits: 0x1ABCD gives "ABCD".
    std::snprintf(Text, sizeof Text, "%04X", Value & 0xFFFFu);
    return Text;
}

// "2024-06-15T14:30:20" (Separator 'T') or "2024-06-15 14:30:20".
std::string DateTimeText(TDateTime Value, char Separator)
{
    // The value is split into calendar parts first, then printed with zero padding and the given
    // separator.
    const TDateTimeParts Parts = DecodeDateTime(Value);
    char Text[40];
    std::snprintf(Text, sizeof Text, "%04d-%02d-%02d%c%02d:%02d:%02d", Parts.Year, Parts.Month, Parts.Day, Separator,
                  Parts.Hour, Parts.Minute, Parts.Second);
    return Text;
}

void PrintState(const TZelvoReading& Reading, std::ostream& Out)
{
    const auto Row = [&Out](const std::string& Label, const std::string& Value) {
        Out << Pad(Label, 16) << Value << '\n';
    };
    Row("Modbus-Typ", Reading.ProtocolName());
    Row("Port", Reading.Port);
    Row("Adress", std::to_string(Reading.Address));
    Row("Typ", Reading.TypeName());
    Row("Relais 8..0", Bits(Reading, &TZelvoReading::RelayBit, RelayCount));
    // Each timer bit under the relay bit of the same number.
    Row("Timer 7..0", "  " + Bits(Reading, &TZelvoReading::TimerBit, TimerCount));
    Row("Status", std::to_string(Reading.DeviceStatus));
    Row("Durchfluß", std::to_string(Reading.Flow) + " dl");
    Row("Aktualisierung", Reading.DataSetTime == 0 ? "-" : DateTimeText(Reading.DataSetTime, ' '));
    Row("Zugriff", std::to_string(Reading.ReadCounter));

    Out << '\n';
    const auto SensorRow = [&Out](const std::string& Sensor, const std::string& Temperature,
                                  const std::string& Value, const std::string& MilliVolts) {
        Out << Pad(Sensor, 28) << Pad(Temperature, 14) << Pad(Value, 24) << MilliVolts << '\n';
    };
    SensorRow("Sensor", "Temperatur", "Wert", "mV");
    for (int32_t i = 0; i < SensorCount; ++i) {
        const TZelvoSensorReading& Sensor = Reading.Sensors[i];
        // Without a reading the unit is left out too, and only the dash stands.
        const std::string Value = Sensor.HasReading() ? Sensor.ValueText() + " " + Sensor.UnitText()
                                                      : std::string(NoReadingText);
        // Numbered for people, 1 to 8, as the viewer and the readings log do.
        SensorRow(std::to_string(i + 1) + " " + Sensor.StatusText(), Sensor.TemperatureText(),
                  Value + " " + Sensor.GasText(), Sensor.MilliVoltsText());
    }

    Out << "\nRegister";
    // Each column digit takes five characters, like the blank and four hex digits below it, so it
    // sits over the last hex digit.
    for (int32_t Column = 0; Column < 10; ++Column)
        Out << "    " << Column;
    Out << '\n';
    // Ten rows of ten registers cover Registers[0..99], each row labelled with its first register
    // number right-aligned in eight columns.
    for (int32_t First = 0; First < SensorRegisterCount; First += 10) {
        char Label[16];
        std::snprintf(Label, sizeof Label, "%8d", First);
        Out << Label;
        for (int32_t n = First; n < First + 10; ++n)
            Out << ' ' << Hex4(Reading.Registers[n]);
        Out << '\n';
    }
}

TJson StateJson(const TZelvoReading& Reading)
{
    TJson Relays = TJson::array();
    for (int32_t i = 0; i < RelayCount; ++i)
        Relays.push_back(Reading.RelayBit(i));
    TJson Timers = TJson::array();
    for (int32_t i = 0; i < TimerCount; ++i)
        Timers.push_back(Reading.TimerBit(i));
    TJson Sensors = TJson::array();
    for (const TZelvoSensorReading& Sensor : Reading.Sensors) {
        // A sensor in an error state has no value: null, never a 0.
        const bool Measured = Sensor.HasReading();
        Sensors.push_back({{"status", Sensor.StatusText()},
                           {"image", Sensor.StatusImage()},
                           {"temperature", Sensor.TemperatureText()},
                           {"value", Measured ? TJson(Sensor.ValueText()) : TJson(nullptr)},
                           {"unit", Sensor.UnitText()},
                           {"gas", Sensor.GasText()},
                           {"mV", Sensor.MilliVoltsText()},
                           {"temperatureValue", Shortest(Sensor.Temperature)},
                           {"valueNumber", Measured ? TJson(Shortest(Sensor.Value)) : TJson(nullptr)},
                           {"mVValue", Shortest(Sensor.MilliVolts)}});
    }
    TJson Registers = TJson::array();
    for (const uint16_t Value : Reading.Registers)
        Registers.push_back(Value);
    return {{"protocol", Reading.ProtocolName()},
            {"port", Reading.Port},
            {"address", Reading.Address},
            {"type", Reading.TypeName()},
            {"lastDataRead", Reading.DataSetTime == 0 ? TJson(nullptr) : TJson(DateTimeText(Reading.DataSetTime, 'T'))},
            {"readCounter", Reading.ReadCounter},
            {"flow", Reading.Flow},
            {"deviceStatus", Reading.DeviceStatus},
            {"relays", Relays},
            {"timers", Timers},
            {"sensors", Sensors},
            {"registers", Registers}};
}

void PrintState(const TZelvoModbus& Device, std::ostream& Out)
{
    // Decodes what Device holds now into a reading, then prints that reading.
    PrintState(ReadingOf(Device), Out);
}

TJson StateJson(const TZelvoModbus& Device)
{
    return StateJson(ReadingOf(Device));
}

TJson TransportJson(const TZelvoModbus& Device, const std::string& Port)
{
    // A device not on TCP, or a port text that does not parse as an endpoint, is reported as
    // serial with Port as given.
    const auto Endpoint = Device.OnTcp() ? rezidiz::ParseTcpEndpoint(Port) : std::nullopt;
    if (!Endpoint)
        return TJson{{"type", "serial"}, {"port", Port}};
    return TJson{{"type", "tcp"},
                 {"host", Endpoint->Host},
                 {"port", Endpoint->Port},
                 {"framing", rezidiz::TcpFramingName(Device.oTcpLink.Framing)}};
}

}  // namespace zelvo
