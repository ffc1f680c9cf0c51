/*
 * Builds a port's identity from what its source reported, and finds the adapter again in a list.
 * It looks first through its by-id link, then by serial number with a matching vendor:product,
 * then by vendor:product on the same USB port. It also maps a port back to a by-id or by-path link
 * that leads to it.
 */
#include "ports/port_identity.h"

#include <filesystem>

namespace zelvo {

namespace fs = std::filesystem;

TPortIdentity IdentityOf(const TSerialPortInfo& Port)
{
    TPortIdentity Identity;
    Identity.ById = Port.ById;
    Identity.Serial = Port.Serial;
    // Left empty without a vendor id; "0403" and "6001" give "0403:6001".
    if (!Port.Vid.empty())
        Identity.VidPid = Port.Vid + ":" + Port.Pid;
    Identity.UsbPath = Port.UsbPath;
    return Identity;
}

std::string FindIdentity(const TPortIdentity& Identity, const TSerialPortInfos& Ports)
{
    if (!Identity.ById.empty()) {
        std::error_code Error;
        const fs::path Target = fs::canonical(Identity.ById, Error);
        // A by-id link whose target is gone falls through to the search of the list.
        if (!Error)
            return Target.string();
    }
    for (const TSerialPortInfo& Port : Ports)
        if (Port.Present && !Identity.Serial.empty() && Port.Serial == Identity.Serial &&
            (Identity.VidPid.empty() || IdentityOf(Port).VidPid == Identity.VidPid))
            return Port.Path;
    // Without a serial number only the USB port tells two equal adapters apart.
    if (Identity.Serial.empty() && !Identity.VidPid.empty() && !Identity.UsbPath.empty())
        for (const TSerialPortInfo& Port : Ports)
            if (Port.Present && IdentityOf(Port).VidPid == Identity.VidPid && Port.UsbPath == Identity.UsbPath)
                return Port.Path;
    return {};
}

std::string StablePortIdentity(const std::string& Port, const std::string& Root)
{
    namespace fs = std::filesystem;
    std::error_code Error;
    const fs::path Target = fs::canonical(Port, Error);
    if (Error)
        return {};
    for (const char* Folder : {"by-id", "by-path"}) {
        // A missing by-id folder still leaves by-path to be searched; an entry that fails to
        // resolve gives an empty path, which never equals Target.
        for (const auto& Entry : fs::directory_iterator(fs::path(Root) / Folder, Error)) {
            std::error_code Ignored;
            if (fs::canonical(Entry.path(), Ignored) == Target)
                return Entry.path().string();
        }
    }
    return {};
}

}  // namespace zelvo
