#include "session/port_reconnector.h"

#include "device/zelvo_modbus.h"
#include "modbus/posix_serial_port.h"
#include "ports/port_watcher.h"
#include "session/zelvo_session.h"

#include <filesystem>

namespace zelvo {

TPortReconnector::TPortReconnector(TZelvoSession& Session, std::function<TSerialPortInfos()> Ports,
                                   std::string ByIdDir, std::function<void(const std::string& Path)> Open)
    : FSession(Session), FPorts(std::move(Ports)), FByIdDir(std::move(ByIdDir)), FOpen(std::move(Open))
{
    FListeners.push_back(FSession.AfterOpen.Add([this] { Opened(); }));
    FListeners.push_back(FSession.FatalThreadException.Add([this](const std::exception&) { Lost(); }));
}

void TPortReconnector::Opened()
{
    // A TCP line has no adapter to wait for: the line policy opens it again.
    if (FSession.Device().OnTcp()) {
        FPath.clear();
        FIdentity = {};
        SetWaiting(false);
        return;
    }
    FPath = rezidiz::TPosixSerialPort::DevicePath(FSession.Connection().Port());
    FIdentity = {};
    for (const TSerialPortInfo& Port : FPorts ? FPorts() : TSerialPortInfos())
        if (Port.Path == FPath)
            FIdentity = IdentityOf(Port);
    if (FIdentity.ById.empty())
        FIdentity.ById = FindByIdLink(FPath, FByIdDir);
    SetWaiting(false);
}

void TPortReconnector::Lost()
{
    // Only a line that was open can be waited for.
    if (!FPath.empty())
        SetWaiting(true);
}

bool TPortReconnector::Tick()
{
    if (!FWaiting)
        return false;
    std::string Path = FindIdentity(FIdentity, FPorts ? FPorts() : TSerialPortInfos());
    // A port without any identity can only come back under its own name.
    if (Path.empty() && FIdentity.Empty())
        Path = FPath;
    std::error_code Error;
    if (Path.empty() || !std::filesystem::exists(Path, Error))
        return false;
    TZelvoModbus& Device = FSession.Device();
    try {
        if (FOpen)
            FOpen(Path);
        else
            Device.Start(Device.iModbusProtokoll, Path, static_cast<int32_t>(Device.iModbusAdress));
    } catch (const std::exception&) {
        // Perhaps not ready yet (permissions are set just after the node
        // appears): the next tick tries again.
        return false;
    }
    if (!FSession.Connection().Active())
        return false;
    Device.SelectComPort(Path);
    return true;
}

void TPortReconnector::SetWaiting(bool Value)
{
    if (FWaiting == Value)
        return;
    FWaiting = Value;
    WaitingChanged.Raise(Value);
}

}  // namespace zelvo
