#pragma once
// TLinkCommands: what an interactive front's link commands do to its poll
// service, a service of the device model's one address: start and stop the
// link, polling on and off, a port chosen anew, and the line lent to a bus
// scan and given back as it was. The front wires its menus to these and
// shows what they return; the line policy stays here. A command that is
// refused returns the text that says why (nothing changes then); the link's
// errors are raised. Main thread only.

#include <optional>
#include <string>

namespace zelvo {

class TPollService;

class TLinkCommands {
public:
    explicit TLinkCommands(TPollService& Service) : FService(Service) {}

    // Opens the line with the device model's protocol and port on its
    // address, and keeps it; an open line is opened again (new settings).
    // Refused for a protocol without a link and for TCP without a host.
    // Another address than the one polled so far forgets what the device
    // model read: that was another device's.
    std::optional<std::string> StartLink();
    // Closes the line and keeps it closed; polling stops.
    void StopLink();

    // Polling on: a line that is not open is started first (as StartLink);
    // polling stays off when it does not open.
    std::optional<std::string> StartPolling();
    // Polling on at launch: on a line still awaited, from when it opens
    // (nothing is opened now); otherwise as StartPolling.
    std::optional<std::string> StartPollingAtLaunch();
    void StopPolling();

    // Another port was chosen: a wait for an adapter (or for a port absent
    // at start) ends, so that the line does not open on the new port by
    // itself.
    void PortChosen();

    // What the line was before a scan borrowed it.
    struct TLent {
        bool Kept = false;
        bool Awaited = false;
        bool Polling = false;
    };
    // Closes the line for a scan, which needs the port to itself.
    TLent LendLine();
    // As it was before: awaited again, polling or open again with the
    // settings of now (a scan may have picked another device).
    std::optional<std::string> GiveBack(const TLent& Lent);

private:
    TPollService& FService;
};

// What StartLink says for a TCP line without a host.
inline constexpr const char* TcpHostMissingText =
    "Enter the gateway's host (host[:port]) in the Port row to start Modbus TCP/IP";

}  // namespace zelvo
