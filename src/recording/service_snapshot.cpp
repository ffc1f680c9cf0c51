/*
 * Builds the service snapshot as ordered JSON, prints it as indented text for people, and saves it
 * to a file. ServiceSnapshot writes fixed keys in a fixed order. The link section comes from the
 * TZelvoModbus; the generation and registers come from it too, unless TSnapshotInput gives its
 * own. ServiceSnapshotText walks the top-level items and passes each to AppendText, which calls
 * itself to handle nesting. SaveServiceSnapshot writes to a uniquely named temporary file beside
 * the target, flushes it to disk, then renames it over Path.
 */
#include "recording/service_snapshot.h"

#include "common/time_formats.h"
#include "device/state_report.h"
#include "device/zelvo_modbus.h"
#include "ports/port_identity.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdexcept>
#include <unistd.h>

namespace zelvo {

namespace {

using TJson = nlohmann::ordered_json;

constexpr const char* SnapshotKind = "Zelvo Modbus service snapshot";
constexpr std::string_view SaveFailedText = "Could not save the service snapshot to ";

// Any other parity value is shown as "none".
const char* ParityName(rezidiz::TParityScheme Parity)
{
    switch (Parity) {
    case rezidiz::psOdd: return "odd";
    case rezidiz::psEven: return "even";
    default: return "none";
    }
}

// Any other flow-control value is shown as "none".
const char* FlowName(rezidiz::TFlowControl Flow)
{
    switch (Flow) {
    case rezidiz::fcRtsToggle: return "rts-toggle";
    case rezidiz::fcRtsCts: return "rts-cts";
    case rezidiz::fcDtrDsr: return "dtr-dsr";
    default: return "none";
    }
}

// An empty text becomes JSON null, so readers test for null rather than for "".
TJson TextOrNull(const std::string& Text)
{
    return Text.empty() ? TJson(nullptr) : TJson(Text);
}

TJson LinkJson(const TZelvoModbus& Device)
{
    // Dereferences the connection without a check, so the device passed in must have one.
    const rezidiz::TModbusConnection& Link = *Device.oZelvoModbusConnection;
    const std::string Port = Link.Port().empty() ? Device.SelectedComPort() : Link.Port();
    // A custom rate is taken as the link stores it; a standard one is turned into its number by
    // BaudRateValue.
    const uint32_t Baud = Link.BaudRate() == rezidiz::brCustom ? Link.CustomBaudRate() : BaudRateValue(Link.BaudRate());
    const bool Serial = !Device.OnTcp();
    // portIdentity is given only for a serial link with a port; over TCP, or with no port, it is
    // null.
    return TJson{
        {"port", Port},
        {"portIdentity", TextOrNull(Port.empty() || !Serial ? std::string() : StablePortIdentity(Port))},
        {"transport", TransportJson(Device, Port)},
        {"protocol", Device.ModbusProtokoll()},
        // The address the link asks, which the grid's may differ from until
        // the next start.
        {"address", Device.oZelvoModbusClient ? Device.oZelvoModbusClient->ServerAddress() : Device.ModbusAdress()},
        {"open", Link.Active()},
        {"line",
         {{"transmissionMode", Link.TransmissionMode() == rezidiz::tmASCII ? "ASCII" : "RTU"},
          {"baudRate", Baud},
          {"dataBits", Link.DataBits() == rezidiz::db7 ? 7 : 8},
          {"parity", ParityName(Link.Parity())},
          {"stopBits", Link.StopBits() == rezidiz::sb2 ? 2 : 1},
          {"flowControl", FlowName(Link.FlowControl())},
          {"dtr", Link.DTREnabled()},
          {"rts", Link.RTSEnabled()}}},
        {"transaction",
         {{"receiveTimeoutMs", Link.ReceiveTimeout()},
          {"sendTimeoutMs", Link.SendTimeout()},
          {"attempts", Link.MaxRetries()},
          {"refetchDelayMs", Link.RefetchDelay()},
          {"turnaroundDelayMs", Link.TurnaroundDelay()},
          {"rtsHoldDelayMs", Link.RTSHoldDelay()},
          {"silentInterval", Link.SilentInterval()},
          {"minimumSilentIntervalMs", Link.MinimumSilentInterval()},
          {"realSilentIntervalMs", Link.RealSilentInterval()},
          {"echo", Link.EchoQueryBeforeReply()}}},
    };
}

}  // namespace

TJson ServiceSnapshot(const TSnapshotInput& Input)
{
    TJson Snapshot{{"snapshot", SnapshotKind},
                   {"format", SnapshotFormat},
                   {"time", IsoLocalTime(Input.Time)},
                   {"program", {{"name", Input.ProgramName}, {"version", Input.ProgramVersion}}}};
    TJson Registers = TJson::array();
    // Without a device, link and generation are null and registers is an empty list, unless the
    // input supplies them below.
    if (Input.Device) {
        Snapshot["link"] = LinkJson(*Input.Device);
        Snapshot["generation"] = Input.Device->ModbusTyp();
        for (const uint16_t Value : Input.Device->oSensorData)
            Registers.push_back(Value);
    } else {
        Snapshot["link"] = nullptr;
        Snapshot["generation"] = nullptr;
    }
    // Explicit input wins over the device model, for example the registers of a reading made
    // earlier.
    if (!Input.Generation.is_null())
        Snapshot["generation"] = Input.Generation;
    if (!Input.Registers.is_null())
        Registers = Input.Registers;
    Snapshot["reading"] = Input.Reading;
    Snapshot["registers"] = std::move(Registers);
    Snapshot["counters"] = Input.Counters;
    Snapshot["freshness"] = Input.Freshness;
    if (!Input.Devices.is_null())
        Snapshot["devices"] = Input.Devices;
    TJson Traffic = TJson::array();
    // Rows are moved out of the vector LastRows returns, asking for at most SnapshotTrafficRows of
    // them.
    if (Input.Traffic)
        for (TJson& Row : Input.Traffic->LastRows(SnapshotTrafficRows))
            Traffic.push_back(std::move(Row));
    Snapshot["traffic"] = std::move(Traffic);
    Snapshot["lastStatus"] = TextOrNull(Input.LastStatus);
    Snapshot["lastError"] = TextOrNull(Input.LastError);
    return Snapshot;
}

namespace {

std::string ScalarText(const TJson& Value)
{
    // Null shows as "-"; a string shows without quotes; numbers and booleans show as dump() writes
    // them.
    if (Value.is_null())
        return "-";
    if (Value.is_string())
        return Value.get<std::string>();
    return Value.dump();
}

bool AllScalars(const TJson& Value)
{
    // An empty object or array counts as all scalars.
    for (const auto& Item : Value)
        if (Item.is_structured())
            return false;
    return true;
}

void AppendText(std::string& Out, const std::string& Indent, const std::string& Key, const TJson& Value,
                bool InList = false)
{
    const std::string Label = Indent + Key + ":";
    // Only inside a list is an object of scalars put on one line. For example, row 3
    // {"dir":"tx","len":8} prints as "  3: dir tx, len 8".
    if (Value.is_object() && AllScalars(Value) && InList) {
        // A record in a list (a traffic row, a sensor) on one line.
        std::string Line;
        for (const auto& [Name, Item] : Value.items())
            Line += (Line.empty() ? "" : ", ") + Name + " " + ScalarText(Item);
        Out += Label + " " + Line + "\n";
    } else if (Value.is_object()) {
        // An empty object prints as "key: -"; otherwise each field goes on its own line, indented
        // two spaces further.
        Out += Label + (Value.empty() ? " -" : "") + "\n";
        for (const auto& [Name, Item] : Value.items())
            AppendText(Out, Indent + "  ", Name, Item);
    } else if (Value.is_array() && AllScalars(Value)) {
        // Lists of numbers in rows of ten, each row headed by its first index.
        if (Value.size() <= 10) {
            std::string Line;
            for (const auto& Item : Value)
                Line += (Line.empty() ? "" : " ") + ScalarText(Item);
            Out += Label + (Line.empty() ? " -" : " " + Line) + "\n";
            return;
        }
        Out += Label + "\n";
        // For example, 100 registers print as ten rows headed "  0:", " 10:" … " 90:".
        for (size_t Row = 0; Row < Value.size(); Row += 10) {
            char Head[32];
            std::snprintf(Head, sizeof Head, "%3zu:", Row);
            std::string Line = Indent + "  " + Head;
            for (size_t i = Row; i < std::min(Value.size(), Row + 10); ++i)
                Line += " " + ScalarText(Value[i]);
            Out += Line + "\n";
        }
    } else if (Value.is_array()) {
        Out += Label + (Value.empty() ? " -" : "") + "\n";
        for (size_t i = 0; i < Value.size(); ++i)
            AppendText(Out, Indent + "  ", std::to_string(i + 1), Value[i], true);
    } else {
        Out += Label + " " + ScalarText(Value) + "\n";
    }
}

}  // namespace

std::string ServiceSnapshotText(const TJson& Snapshot)
{
    std::string Out;
    for (const auto& [Name, Item] : Snapshot.items())
        AppendText(Out, "", Name, Item);
    return Out;
}

void SaveServiceSnapshot(const TJson& Snapshot, const std::string& Path)
{
    // Indented by two spaces and ended with a newline, so the file reads as ordinary text.
    const std::string Text = Snapshot.dump(2) + "\n";
    // A new file of a name nobody can have chosen beforehand, in the target's
    // folder so that the rename stays on one file system: an existing file or
    // link of that name (someone else's, in a shared folder) is never opened.
    std::string Temporary = Path + ".XXXXXX.part";
    auto Fail = [&](int Error) {
        ::unlink(Temporary.c_str());
        throw std::runtime_error(std::string(SaveFailedText) + Path + ": " + std::strerror(Error));
    };
    // mkostemps fills in the XXXXXX and keeps the 5-character ".part" suffix. The file is created
    // new with O_EXCL, and O_CLOEXEC keeps it from leaking into child processes.
    const int File = ::mkostemps(Temporary.data(), 5, O_CLOEXEC);
    if (File < 0)
        throw std::runtime_error(std::string(SaveFailedText) + Path + ": " + std::strerror(errno));
    ::fchmod(File, 0644);
    size_t Done = 0;
    while (Done < Text.size()) {
        const ssize_t Written = ::write(File, Text.data() + Done, Text.size() - Done);
        // A write interrupted by a signal is retried; a short write continues from Done.
        if (Written < 0 && errno == EINTR)
            continue;
        if (Written < 0) {
            const int Error = errno;
            ::close(File);
            // Fail removes the temporary file before throwing, so a failed save leaves only the
            // old Path behind.
            Fail(Error);
        }
        Done += size_t(Written);
    }
    // fsync runs before close and rename, so the new content is on disk before it replaces Path.
    // Its errno is saved before close can overwrite it.
    const int Synced = ::fsync(File) == 0 ? 0 : errno;
    // A close error is reported only when fsync succeeded, so the first failure is the one raised.
    if (::close(File) != 0 && Synced == 0)
        Fail(errno);
    if (Synced != 0)
        Fail(Synced);
    // rename replaces any existing Path in one step, since the temporary file is on the same file
    // system.
    if (::rename(Temporary.c_str(), Path.c_str()) != 0)
        Fail(errno);
}

}  // namespace zelvo
