#pragma once
// TBusScanner: finds the devices on a line by asking every address for the
// generation register (90), for each chosen protocol and rate, one try at a
// time with a short timeout. A gas monitor is told by the generation marker
// it keeps there; anything else that answers is another responder. It runs
// on the main thread's event loop (the viewer's or the library's own), so a
// window stays responsive: Start sends the first try and each reply or
// timeout sends the next. Progress reports how far it is and the time left;
// Cancel stops after the try on the line.

#include "device/zelvo_types.h"
#include "modbus/types.h"

#include "modbus/tcp_link.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rezidiz {
class TModbusClient;
class TModbusConnection;
}  // namespace rezidiz

namespace zelvo {

struct TScanOptions {
    std::string Port;
    std::vector<uint8_t> Addresses;          // empty: 1-247
    std::vector<TModbusProtokoll> Protocols{mbpRTU};  // mbpRTU and/or mbpAscii
    std::vector<uint32_t> BaudRates{9600};
    std::chrono::milliseconds Timeout{100};  // per try
};

struct TScanHit {
    uint8_t Address = 0;
    TModbusProtokoll Protocol = mbpRTU;
    uint32_t BaudRate = 0;
    // Register 90; none when the device answered with an exception.
    std::optional<uint16_t> Generation;
    std::string Type;  // the generation's name, "???" when unknown
    // Register 90 holds a gas monitor's generation marker.
    bool GasMonitor = false;
};

struct TScanProgress {
    size_t Done = 0;
    size_t Total = 0;
    std::chrono::milliseconds Left{0};  // estimated from the tries so far
};

class TBusScanner {
public:
    TBusScanner();
    ~TBusScanner();

    TBusScanner(const TBusScanner&) = delete;
    TBusScanner& operator=(const TBusScanner&) = delete;

    // Opens the port for the first protocol and rate and sends the first try;
    // raises the link's errors (the port cannot be opened ...), explained.
    void Start(const TScanOptions& Options);
    // Later starts go over TCP instead of the options' port (none: the
    // port again): every address tried through one connection in its
    // framing, protocols and rates aside.
    void SetTcpLink(std::optional<rezidiz::TTcpLinkSettings> Tcp) { FTcp = std::move(Tcp); }
    // Ends the scan: no more tries are sent; OnFinished follows.
    void Cancel();
    bool Running() const { return FRunning; }
    bool Cancelled() const { return FCancelled; }
    const std::vector<TScanHit>& Hits() const { return FHits; }
    TScanProgress Progress() const;

    std::function<void(const TScanHit&)> OnFound;
    std::function<void(const TScanProgress&)> OnProgress;
    // Once per Start that succeeded: all tries done, cancelled, or the line
    // lost (Error not empty).
    std::function<void(const std::string& Error)> OnFinished;

private:
    struct TStep {
        TModbusProtokoll Protocol;
        uint32_t BaudRate;
        uint8_t Address;
    };
    void Configure(const TStep& Step);
    void SendNext();
    void Replied(rezidiz::TServerReply Reply, uint16_t Value);
    void Finish(const std::string& Error);

    std::unique_ptr<rezidiz::TModbusConnection> FConnection;
    std::unique_ptr<rezidiz::TModbusClient> FClient;
    std::vector<TStep> FSteps;
    size_t FNext = 0;
    bool FRunning = false;
    bool FCancelled = false;
    std::vector<TScanHit> FHits;
    std::chrono::steady_clock::time_point FBegan;
    std::chrono::milliseconds FTimeout{100};
    std::optional<rezidiz::TTcpLinkSettings> FTcp;
};

}  // namespace zelvo
