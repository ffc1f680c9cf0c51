// The port source of a real machine: libudev's view of the tty subsystem.
// libudev reads sysfs and the device manager's database; it never opens a
// device node, which would raise DTR and reset some boards.

#include "ports/port_source.h"

#include <libudev.h>

#include <string_view>

namespace zelvo {

namespace {

std::string Text(const char* Value) { return Value ? Value : ""; }

template <typename T, T* (*Unref)(T*)>
struct TUdevRef {
    T* Ptr = nullptr;
    explicit TUdevRef(T* P = nullptr) : Ptr(P) {}
    ~TUdevRef()
    {
        if (Ptr)
            Unref(Ptr);
    }
    TUdevRef(const TUdevRef&) = delete;
    TUdevRef& operator=(const TUdevRef&) = delete;
};

using TUdev = TUdevRef<udev, udev_unref>;
using TEnumerate = TUdevRef<udev_enumerate, udev_enumerate_unref>;
using TDevice = TUdevRef<udev_device, udev_device_unref>;
using TMonitor = TUdevRef<udev_monitor, udev_monitor_unref>;

bool StartsWith(std::string_view Text, std::string_view Prefix) { return Text.substr(0, Prefix.size()) == Prefix; }

// The first driver bound on the way up from the tty's device. Newer kernels
// put serial core's own devices ("port", "ctrl") between tty and hardware:
// their drivers say nothing.
std::string DriverOf(udev_device* Device)
{
    for (udev_device* Up = Device; Up; Up = udev_device_get_parent(Up))
        if (const char* Driver = udev_device_get_driver(Up);
            Driver && Text(udev_device_get_subsystem(Up)) != "serial-base")
            return Driver;
    return {};
}

// Legacy ttyS names exist whether or not a UART stands behind them. Serial
// core shows the port type (0: none) to root only; without it, a port the
// generic 8250 platform device holds is a placeholder, while a real UART
// sits on PNP, PCI or a board's own device.
bool IsPlaceholder(udev_device* Tty, udev_device* Parent)
{
    while (Parent && Text(udev_device_get_subsystem(Parent)) == "serial-base")
        Parent = udev_device_get_parent(Parent);
    if (!Parent)
        return false;
    if (!StartsWith(Text(udev_device_get_sysname(Tty)), "ttyS"))
        return false;
    if (const char* Type = udev_device_get_sysattr_value(Tty, "type"))
        return std::string_view(Type) == "0";
    return Text(udev_device_get_subsystem(Parent)) == "platform" &&
           StartsWith(Text(udev_device_get_sysname(Parent)), "serial8250");
}

// The device manager's text for a property, else sysfs's.
std::string Describe(udev_device* Tty, udev_device* Usb, const char* Property, const char* Attribute)
{
    std::string Value = Text(udev_device_get_property_value(Tty, Property));
    if (Value.empty() && Usb)
        Value = Text(udev_device_get_sysattr_value(Usb, Attribute));
    return Value;
}

class TUdevPortSource : public TPortSource {
public:
    TUdevPortSource() : FUdev(udev_new()) {}

    TSerialPortInfos Ports() override
    {
        TSerialPortInfos Found;
        if (!FUdev.Ptr)
            return Found;
        TEnumerate Enumerate(udev_enumerate_new(FUdev.Ptr));
        if (!Enumerate.Ptr || udev_enumerate_add_match_subsystem(Enumerate.Ptr, "tty") < 0 ||
            udev_enumerate_scan_devices(Enumerate.Ptr) < 0)
            return Found;
        udev_list_entry* Entry = nullptr;
        udev_list_entry_foreach(Entry, udev_enumerate_get_list_entry(Enumerate.Ptr))
        {
            TDevice Tty(udev_device_new_from_syspath(FUdev.Ptr, udev_list_entry_get_name(Entry)));
            if (!Tty.Ptr)
                continue;
            // Consoles, virtual terminals and pseudo-terminals have no device.
            udev_device* Parent = udev_device_get_parent(Tty.Ptr);
            const char* Node = udev_device_get_devnode(Tty.Ptr);
            if (!Parent || !Node || IsPlaceholder(Tty.Ptr, Parent))
                continue;
            Found.push_back(Info(Tty.Ptr, Node));
        }
        return Found;
    }

    // The monitor is made on first demand: a one-off listing needs none.
    int ChangeFd() const override
    {
        if (!FMonitorTried && FUdev.Ptr) {
            FMonitorTried = true;
            FMonitor.Ptr = udev_monitor_new_from_netlink(FUdev.Ptr, "udev");
            if (FMonitor.Ptr && (udev_monitor_filter_add_match_subsystem_devtype(FMonitor.Ptr, "tty", nullptr) < 0 ||
                                 udev_monitor_enable_receiving(FMonitor.Ptr) < 0)) {
                udev_monitor_unref(FMonitor.Ptr);
                FMonitor.Ptr = nullptr;
            }
        }
        return FMonitor.Ptr ? udev_monitor_get_fd(FMonitor.Ptr) : -1;
    }

    bool TakeChanges() override
    {
        bool Changed = false;
        if (!FMonitor.Ptr)
            return Changed;
        while (udev_device* Device = udev_monitor_receive_device(FMonitor.Ptr)) {
            const std::string Action = Text(udev_device_get_action(Device));
            Changed = Changed || Action == "add" || Action == "remove";
            udev_device_unref(Device);
        }
        return Changed;
    }

private:
    static TSerialPortInfo Info(udev_device* Tty, const char* Node)
    {
        TSerialPortInfo Port(Node);
        Port.Driver = DriverOf(Tty);
        udev_device* Usb = udev_device_get_parent_with_subsystem_devtype(Tty, "usb", "usb_device");
        Port.Vid = Describe(Tty, Usb, "ID_VENDOR_ID", "idVendor");
        Port.Pid = Describe(Tty, Usb, "ID_MODEL_ID", "idProduct");
        Port.Manufacturer = Usb ? Text(udev_device_get_sysattr_value(Usb, "manufacturer")) : "";
        if (Port.Manufacturer.empty())
            Port.Manufacturer = Text(udev_device_get_property_value(Tty, "ID_VENDOR_FROM_DATABASE"));
        Port.Product = Usb ? Text(udev_device_get_sysattr_value(Usb, "product")) : "";
        if (Port.Product.empty())
            Port.Product = Text(udev_device_get_property_value(Tty, "ID_MODEL_FROM_DATABASE"));
        Port.Serial = Describe(Tty, Usb, "ID_SERIAL_SHORT", "serial");
        if (Usb)
            Port.UsbPath = Text(udev_device_get_sysname(Usb));
        return Port;
    }

    TUdev FUdev;
    mutable TMonitor FMonitor;
    mutable bool FMonitorTried = false;
};

}  // namespace

std::unique_ptr<TPortSource> MakeUdevPortSource()
{
    return std::make_unique<TUdevPortSource>();
}

}  // namespace zelvo
