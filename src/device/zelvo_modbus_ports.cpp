// The device component's list of serial ports and the selection in it.

#include "device/zelvo_modbus.h"

#include <algorithm>
#include <cctype>

namespace zelvo {

namespace {

// A bare name stands for that device under /dev, as the connection takes it.
std::string DevicePath(const std::string& Name)
{
    return Name.find('/') == std::string::npos ? "/dev/" + Name : Name;
}

bool SameText(const std::string& A, const std::string& B)
{
    return std::equal(A.begin(), A.end(), B.begin(), B.end(), [](unsigned char a, unsigned char b) {
        return std::tolower(a) == std::tolower(b);
    });
}

bool SamePort(const std::string& A, const std::string& B)
{
    return SameText(DevicePath(A), DevicePath(B));
}

}  // namespace

void TZelvoModbus::ProbeComPorts(std::vector<std::string>& List) const
{
    List.clear();
    if (!FComPortProbe)
        return;
    for (std::string& Port : FComPortProbe())
        if (std::none_of(List.begin(), List.end(), [&](const std::string& Listed) { return SamePort(Listed, Port); }))
            List.push_back(std::move(Port));
}

void TZelvoModbus::RefreshComPorts()
{
    const std::string Selected = SelectedComPort();
    std::vector<std::string> Found;
    ProbeComPorts(Found);
    // The probe cannot open the port our own link holds, but it is there.
    if (oZelvoModbusConnection->Active()) {
        const std::string Held = oZelvoModbusConnection->Port();
        if (std::none_of(Found.begin(), Found.end(), [&](const std::string& Port) { return SamePort(Port, Held); }))
            Found.push_back(DevicePath(Held));
    }
    oComList = std::move(Found);
    const int32_t Index = Selected.empty() ? -1 : IndexOfComPort(Selected);
    oComIndex = Index >= 0 ? Index : (oComList.empty() ? -1 : 0);
}

std::string TZelvoModbus::SelectedComPort() const
{
    if (oComIndex < 0 || oComIndex >= static_cast<int32_t>(oComList.size()))
        return {};
    return oComList[oComIndex];
}

int32_t TZelvoModbus::IndexOfComPort(const std::string& Name) const
{
    for (size_t i = 0; i < oComList.size(); ++i)
        if (SamePort(oComList[i], Name))
            return static_cast<int32_t>(i);
    return -1;
}

}  // namespace zelvo
