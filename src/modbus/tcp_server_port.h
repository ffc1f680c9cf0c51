#pragma once
// TTcpServerPort: the line of a server connection on TCP. It listens on an
// endpoint, takes up to MaxClients clients at a time and hands the engine
// one request after another, from whichever client sent one; the engine's
// reply goes back to that client (over MBAP under the request's transaction
// id). A client that sends what no frame can be, goes away or stops taking
// replies is dropped alone: the server goes on.

#include "modbus/frame_end.h"
#include "modbus/serial_port.h"
#include "modbus/tcp_link.h"
#include "modbus/unique_fd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace rezidiz {

class TTcpServerPort final : public TSerialPortDevice {
public:
    static constexpr size_t MaxClients = 16;

    // Listens; raises as ListenTcp does.
    explicit TTcpServerPort(const TTcpLinkSettings& Settings);
    ~TTcpServerPort() override;

    // The endpoint it listens on, with the port the system chose for 0.
    const TTcpEndpoint& Listening() const { return FListening; }

    std::error_code Configure(const TSerialLineSettings&) override { return {}; }
    std::error_code SetTimeouts(const TSerialTimeouts& Timeouts) override;
    int32_t Read(uint8_t* Buffer, int32_t Capacity) override;
    int32_t ReadFrame(uint8_t* Buffer, int32_t Capacity, TReadRule& Rule) override;
    int32_t Write(const uint8_t* Data, int32_t Size) override;
    // Each client's requests are its own: nothing is thrown away, a pending
    // wait only ends.
    void Purge(bool Input, bool Output) override;
    void Drain() override {}
    void SetDTR(bool) override {}
    void SetRTS(bool) override {}
    void Cancel() override;
    bool NeedsLineSilence() const override { return false; }
    std::optional<TMbapHeader> LastMbapHeader(bool Sent) const override { return Sent ? FSentHeader : FTakenHeader; }

private:
    using TClock = std::chrono::steady_clock;
    struct TClient {
        TUniqueFd Socket;
        std::vector<uint8_t> Input;
        TClock::time_point LastArrival{};
        bool Closed = false;
        uint16_t TransactionId = 0;
    };

    TSerialTimeouts CurrentTimeouts();
    void Accept();
    void Receive(TClient& Client);
    // The next request of Client, or 0 while it has none yet.
    int32_t TakeRequest(TClient& Client, uint8_t* Buffer, int32_t Capacity, TReadRule& Rule,
                        const TFrameEnd& Judge, std::chrono::milliseconds Interval, bool& Drop);

    const TTcpLinkSettings FSettings;
    TTcpEndpoint FListening;
    TFrameEnd FRequestJudge;
    TUniqueFd FListen;
    TUniqueFd FWake;
    std::vector<std::unique_ptr<TClient>> FClients;  // worker only
    TClient* FAnswering = nullptr;                   // whose request is being answered
    size_t FNext = 0;                                // served first next time, for fairness
    std::optional<TMbapHeader> FSentHeader;          // worker only
    std::optional<TMbapHeader> FTakenHeader;         // worker only
    std::mutex FTimeoutLock;
    TSerialTimeouts FTimeouts;
    std::atomic<bool> FCancelled{false};
};

}  // namespace rezidiz
