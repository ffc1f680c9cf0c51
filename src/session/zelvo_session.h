#pragma once
// TZelvoSession: one live session with a Zelvo gas monitor, the place every
// feature of the viewer and the tools plugs into. It owns the device
// component and is the only code that assigns the events of the device, its
// connection and its client; each event is fanned out to any number of
// listeners (TListenerList::Add, removed when the returned handle goes). The
// device component's own handlers keep running first. The session also keeps
// the traffic ring and the live settings; polling, freshness and counters
// are the poll service's (session/poll_service.h). Main thread only.

#include "common/host_time.h"
#include "common/listener_list.h"
#include "modbus/client_events.h"
#include "modbus/connection.h"
#include "modbus/types.h"
#include "ports/com_port_probe.h"
#include "session/live_settings.h"
#include "traffic/traffic_recorder.h"
#include "traffic/traffic_ring.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace zelvo {

class TIniFile;
class TZelvoModbus;

struct TZelvoSessionOptions {
    // How the device component finds serial ports; empty for the machine's.
    TComPortProbe ComPortProbe;
    // The host clock of the session's events and its poll service; empty for
    // the real one.
    std::function<THostTime()> Clock;
};

class TZelvoSession {
public:
    explicit TZelvoSession(TZelvoSessionOptions Options = {});
    ~TZelvoSession();

    TZelvoSession(const TZelvoSession&) = delete;
    TZelvoSession& operator=(const TZelvoSession&) = delete;

    TZelvoModbus& Device() { return *FDevice; }
    const TZelvoModbus& Device() const { return *FDevice; }
    rezidiz::TModbusConnection& Connection();
    rezidiz::TModbusClient& Client();

    // Every frame of the link as a traffic record, judged; shared by the
    // traffic panel, --trace and the snapshot.
    TTrafficRing& Traffic() { return FTraffic; }
    const TTrafficRing& Traffic() const { return FTraffic; }
    // Names whose request a client transaction carries, for the traffic
    // records of a line that serves others.
    void SetTrafficPeers(std::function<std::string(uint32_t TransactionID)> PeerOf)
    {
        FTrafficRecorder.PeerOf = std::move(PeerOf);
    }
    THostTime Now() const { return FClock(); }

    // The device's settings ("Modbus" and its line settings) and the live
    // settings (poll interval, stale limit, polling on), which the program
    // gives its poll service.
    void ReadIni(const TIniFile& Ini);
    void WriteIni(TIniFile& Ini) const;
    const TZelvoLiveSettings& LiveSettings() const { return FLiveSettings; }
    void SetLiveSettings(const TZelvoLiveSettings& Value);

    // The events, fanned out. Each listener list is raised after the device
    // component has done its own part.
    TListenerList<const std::string&> StatusText;  // the device's status texts
    TListenerList<> AfterOpen;
    TListenerList<> AfterClose;
    // The error that ended the link's worker; the link closes afterwards.
    TListenerList<const std::exception&> FatalThreadException;
    // Every finished transaction of the device's client: Info (with every
    // attempt's outcome), function code, custom or not.
    TListenerList<const rezidiz::TTransactionInfo&, uint8_t, bool> TransactionProcessed;
    // Every finished holding register read: Info, start, count, values.
    TListenerList<const rezidiz::TTransactionInfo&, uint16_t, uint16_t, const rezidiz::TRegValues&>
        HoldingRegistersRead;

private:
    void Hook();
    void Unhook();

    std::function<THostTime()> FClock;
    std::unique_ptr<TZelvoModbus> FDevice;
    // The device component's own handlers, which the session's chain.
    rezidiz::TConnectionNotifyEvent FDeviceAfterOpen;
    rezidiz::TConnectionNotifyEvent FDeviceAfterClose;
    rezidiz::TMultipleRegistersAccessEvent FDeviceHoldingRegistersRead;
    rezidiz::TSingleRegisterWriteEvent FDeviceSingleRegisterWrite;

    TTrafficRing FTraffic;
    TTrafficRecorder FTrafficRecorder{FTraffic};
    TZelvoLiveSettings FLiveSettings;
};

}  // namespace zelvo
