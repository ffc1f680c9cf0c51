// The device component's list of serial ports and the selection in it.

#include "device/zelvo_modbus.h"

#include "modbus/posix_serial_port.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace zelvo {

namespace {

// Compares names that may be written differently; see SamePort below.
std::string DevicePath(const std::string& Name)
{
    return rezidiz::TPosixSerialPort::DevicePath(Name);
}

// Case-insensitive byte comparison; texts of different length are never equal.
bool SameText(const std::string& A, const std::string& B)
{
    return std::equal(A.begin(), A.end(), B.begin(), B.end(), [](unsigned char a, unsigned char b) {
        return std::tolower(a) == std::tolower(b);
    });
}

// Compares the device paths both names map to, not the names as typed.
bool SamePort(const std::string& A, const std::string& B)
{
    return SameText(DevicePath(A), DevicePath(B));
}

// Typed-in ports kept; the oldest goes first.
constexpr size_t MaxOtherPorts = 8;

bool Exists(const std::string& Path)
{
    std::error_code Error;
    return std::filesystem::exists(DevicePath(Path), Error);
}

}  // namespace

// Keeps the probe's order and drops any later entry whose port is already listed.
void TZelvoModbus::ProbeComPorts(std::vector<std::string>& List) const
{
    List.clear();
    for (const TSerialPortInfo& Port : FComPortProbe())
        if (std::none_of(List.begin(), List.end(), [&](const std::string& Listed) { return SamePort(Listed, Port.Path); }))
            List.push_back(Port.Path);
}

void TZelvoModbus::SetComPorts(TSerialPortInfos Found, const std::string& Selected)
{
    // Listed holds Found by reference, so after the reassignment below it sees the deduplicated
    // list plus each Add, and no port is added twice.
    const auto Listed = [&Found](const std::string& Path) {
        return std::any_of(Found.begin(), Found.end(), [&](const TSerialPortInfo& Port) { return SamePort(Port.Path, Path); });
    };
    // A probe may report a port twice.
    TSerialPortInfos Unique;
    // The first of duplicates is kept; moving out of Found is harmless because Found is replaced
    // next.
    for (TSerialPortInfo& Port : Found)
        if (std::none_of(Unique.begin(), Unique.end(), [&](const TSerialPortInfo& U) { return SamePort(U.Path, Port.Path); }))
            Unique.push_back(std::move(Port));
    Found = std::move(Unique);
    // Our own link's port is there even when no probe lists it (a pseudo-terminal).
    const auto Add = [&](const std::string& Path) {
        TSerialPortInfo Port(DevicePath(Path));
        // A selected port that is not plugged in is still listed, marked not present.
        Port.Present = Exists(Path);
        Found.push_back(std::move(Port));
    };
    if (oZelvoModbusConnection && oZelvoModbusConnection->Active() && !Listed(oZelvoModbusConnection->Port()))
        Add(oZelvoModbusConnection->Port());
    for (const std::string& Named : FNamedPorts)
        if (!Listed(Named) && (Exists(Named) || SamePort(Named, Selected)))
            Add(Named);
    if (!Selected.empty() && !Listed(Selected))
        Add(Selected);
    FComPorts = std::move(Found);
    // oComList holds the same paths in the same order as FComPorts, which ComPortInfo relies on.
    oComList.clear();
    for (const TSerialPortInfo& Port : FComPorts)
        oComList.push_back(Port.Path);
    // An empty selection picks the first entry, or -1 for an empty list.
    oComIndex = Selected.empty() ? (oComList.empty() ? -1 : 0) : IndexOfComPort(Selected);
}

void TZelvoModbus::RefreshComPorts()
{
    SetComPorts(FComPortProbe(), SelectedComPort());
}

void TZelvoModbus::SelectComPort(const std::string& Path)
{
    // Remembered once among the named ports, so later refreshes keep offering it while it exists.
    if (std::none_of(FNamedPorts.begin(), FNamedPorts.end(), [&](const std::string& Named) { return SamePort(Named, Path); }))
        FNamedPorts.push_back(Path);
    const int32_t Index = IndexOfComPort(Path);
    if (Index >= 0) {
        oComIndex = Index;
        return;
    }
    // Not listed yet: rebuild from the current ports, which are copied into the by-value
    // parameter, with Path as the selection so it is appended.
    SetComPorts(FComPorts, Path);
}

void TZelvoModbus::AddOtherPort(const std::string& Path)
{
    // Re-adding a port moves it to the end instead of growing the list; a ninth distinct port
    // drops the front one, leaving eight.
    std::erase_if(FOtherPorts, [&](const std::string& Kept) { return SamePort(Kept, Path); });
    FOtherPorts.push_back(Path);
    if (FOtherPorts.size() > MaxOtherPorts)
        FOtherPorts.erase(FOtherPorts.begin());
    SelectComPort(Path);
}

std::string TZelvoModbus::SelectedComPort() const
{
    // Out of range, including -1, gives an empty path.
    if (oComIndex < 0 || oComIndex >= static_cast<int32_t>(oComList.size()))
        return {};
    return oComList[oComIndex];
}

TSerialPortInfo TZelvoModbus::ComPortInfo(int32_t Index) const
{
    if (Index < 0 || Index >= static_cast<int32_t>(oComList.size()))
        return {};
    // The grid's editors and tests may set the list themselves.
    if (Index < static_cast<int32_t>(FComPorts.size()) && FComPorts[Index].Path == oComList[Index])
        return FComPorts[Index];
    // Built from the path alone, without probed details.
    return TSerialPortInfo(oComList[Index]);
}

std::string TZelvoModbus::ComPortCaption(int32_t Index) const
{
    if (Index < 0 || Index >= static_cast<int32_t>(oComList.size()))
        return {};
    return DescribePort(ComPortInfo(Index));
}

TPortIdentity TZelvoModbus::SelectedComPortIdentity() const
{
    const TPortIdentity Found = IdentityOf(ComPortInfo(oComIndex));
    // When the selected port reports no identity and is the one read from the settings, the saved
    // identity is returned, so WriteIni keeps it while the adapter is absent.
    return Found.Empty() && SamePort(SelectedComPort(), FSavedPort) ? FSavedIdentity : Found;
}

int32_t TZelvoModbus::IndexOfComPort(const std::string& Name) const
{
    for (size_t i = 0; i < oComList.size(); ++i)
        if (SamePort(oComList[i], Name))
            return static_cast<int32_t>(i);
    return -1;
}

}  // namespace zelvo
