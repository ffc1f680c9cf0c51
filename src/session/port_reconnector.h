#pragma once
// TPortReconnector: brings a session's link back when its adapter returns
// after an unplug. It remembers the stable identity of the port each open
// used (by-id name, else USB serial number, else vendor:product and USB
// port); when the link reports the line lost it waits, and each Tick looks
// for that adapter, under whatever ttyUSBn it has now, and opens the link
// there again. The program calls Tick when ports change (a hot-plug
// notification) and every little while as long as it waits, since a by-id
// link can move without any notification. Qt-free; main thread.

#include "common/listener_list.h"
#include "ports/port_identity.h"
#include "ports/serial_port_info.h"

#include <functional>
#include <string>
#include <vector>

namespace zelvo {

class TZelvoSession;

// The status text while waiting.
inline constexpr const char* AdapterUnpluggedText = "Adapter unplugged \u2014 waiting for it to return";

class TPortReconnector {
public:
    // Ports lists the ports now (the port watcher's list); ByIdDir is where
    // stable names are looked up for ports that the list does not name. Open
    // opens the link on the adapter's path (raising the link's errors); by
    // default the device model's start with its protocol and address.
    TPortReconnector(TZelvoSession& Session, std::function<TSerialPortInfos()> Ports, std::string ByIdDir,
                     std::function<void(const std::string& Path)> Open = {});

    TPortReconnector(const TPortReconnector&) = delete;
    TPortReconnector& operator=(const TPortReconnector&) = delete;

    // The line was lost and the adapter has not come back yet.
    bool Waiting() const { return FWaiting; }
    const TPortIdentity& Identity() const { return FIdentity; }
    // The port the link last opened on.
    const std::string& Path() const { return FPath; }

    // While waiting: finds the adapter and opens the link on it; true when
    // the link is open again. A failed open leaves it waiting.
    bool Tick();

    // Waiting began or ended.
    TListenerList<bool> WaitingChanged;

private:
    void Opened();
    void Lost();
    void SetWaiting(bool Value);

    TZelvoSession& FSession;
    std::function<TSerialPortInfos()> FPorts;
    std::string FByIdDir;
    std::function<void(const std::string&)> FOpen;
    std::string FPath;
    TPortIdentity FIdentity;
    bool FWaiting = false;
    std::vector<TListenerHandle> FListeners;
};

}  // namespace zelvo
