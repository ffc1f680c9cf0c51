#pragma once
// TGatewayLine: the gateway's line side, on the main thread. It takes the
// clients' requests from the schedule one at a time and passes each to the
// line as it came (any function code), then hands the reply, or the exception
// Modbus gives a gateway for a fault, to the client that asked:
// - the line is down: 0x0A at once (the poll service brings the line back);
// - no reply after every attempt, or only damaged ones: 0x0B;
// - a request that waited past its deadline: 0x0B without touching the line;
// - a write under read-only: 0x01;
// - unit 0: a write goes out as a broadcast and nothing comes back; anything
//   else is refused with 0x0A, since no single device answers it.
// With a cache, a holding register read that a recent read covers is answered
// from it; anything that may change a device drops what is kept of it.

#include "common/listener_list.h"
#include "gateway/gateway_request.h"
#include "gateway/register_cache.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rezidiz {
class TModbusClient;
class TModbusTransaction;
}  // namespace rezidiz

namespace zelvo {

class TGatewayCounters;
class TPollService;
class TRequestSchedule;

struct TGatewayLineSettings {
    std::chrono::milliseconds RequestTimeout{3000};
    std::optional<std::chrono::milliseconds> CacheAge;
    bool ReadOnly = false;
};

class TGatewayLine {
public:
    using TClock = std::chrono::steady_clock;

    TGatewayLine(TPollService& Service, TRequestSchedule& Schedule, TGatewayCounters& Counters,
                 std::function<void(TGatewayAnswer)> Answer, const TGatewayLineSettings& Settings);
    ~TGatewayLine();
    TGatewayLine(const TGatewayLine&) = delete;
    TGatewayLine& operator=(const TGatewayLine&) = delete;

    // Answers what needs no line and starts the next transaction when the
    // line is free. Call it when a request arrived and after Wake.
    void Pump();
    // A transaction is on the line.
    bool Busy() const { return FInFlight.has_value(); }
    // Answers every request still waiting with 0x0A: the gateway is going.
    void RefuseWaiting();
    // The client whose request a line transaction carries.
    std::optional<TClientId> ClientOf(uint32_t TransactionID) const;

    // A transaction finished: Pump again.
    TListenerList<> Wake;

private:
    struct TInFlight {
        TGatewayRequest Request;
        uint32_t ID = 0;
        TClock::time_point Started{};
    };

    // True when Request was answered (or broadcast) without a transaction.
    bool AnsweredAtOnce(TGatewayRequest& Request, TClock::time_point Now);
    void Start(TGatewayRequest Request, TClock::time_point Now);
    void Completed(rezidiz::TModbusTransaction& Transaction, uint8_t Command);
    void LineGone();
    void Send(const TGatewayRequest& Request, std::vector<uint8_t> Pdu, bool FromCache = false);

    TPollService& FService;
    TRequestSchedule& FSchedule;
    TGatewayCounters& FCounters;
    const std::function<void(TGatewayAnswer)> FAnswer;
    const TGatewayLineSettings FSettings;
    std::optional<TRegisterCache> FCache;
    std::unique_ptr<rezidiz::TModbusClient> FClient;
    std::optional<TInFlight> FInFlight;
    // The last transactions and whose they were: their frame records may
    // come in after the transaction ended.
    std::deque<std::pair<uint32_t, TClientId>> FRecent;
    std::vector<TListenerHandle> FListeners;
};

}  // namespace zelvo
