#pragma once
// TTcpStreamPort: a line that is one TCP connection to a Modbus TCP gateway
// or a serial device server, for a client or a monitor. It cuts frames out of
// the stream by their length, whatever the segments; over MBAP it numbers
// each request and tells a reply that answers another one (a late reply to a
// request that timed out, a wrong unit or protocol) by Rule.Unmatched.
//
// A peer that closes, or resets, while a reply is awaited ends that attempt;
// the next request connects again (gateways that close after every request
// work so). A connection that cannot be made again, or one lost while no
// reply is awaited (a monitor), raises std::system_error naming the host and
// port: the connection's fatal error, which the line policy follows.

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

class TTcpStreamPort final : public TSerialPortDevice {
public:
    // Connects; raises as ConnectTcp does.
    explicit TTcpStreamPort(const TTcpLinkSettings& Settings);
    ~TTcpStreamPort() override;

    std::error_code Configure(const TSerialLineSettings& Settings) override;
    std::error_code SetTimeouts(const TSerialTimeouts& Timeouts) override;
    int32_t Read(uint8_t* Buffer, int32_t Capacity) override;
    int32_t ReadFrame(uint8_t* Buffer, int32_t Capacity, TReadRule& Rule) override;
    int32_t Write(const uint8_t* Data, int32_t Size) override;
    void Purge(bool Input, bool Output) override;
    void Drain() override {}
    void SetDTR(bool) override {}
    void SetRTS(bool) override {}
    void Cancel() override;
    bool NeedsLineSilence() const override { return false; }

    uint64_t DiscardedInput() const override { return FDiscardedBytes; }
    std::optional<TMbapHeader> LastMbapHeader(bool Sent) const override { return Sent ? FSentHeader : FTakenHeader; }
    // Connections made again after the peer closed.
    uint32_t Reconnects() const { return FReconnects; }

private:
    using TClock = std::chrono::steady_clock;

    void Connect();
    TSerialTimeouts CurrentTimeouts();
    // Hands the first Count bytes of the input to Buffer as they are.
    int32_t TakeRaw(uint8_t* Buffer, int32_t Capacity, int32_t Count);
    int32_t TakeFrame(uint8_t* Buffer, int32_t Capacity, int32_t Count, TFrameKind Kind, TReadRule& Rule);
    // Takes what the socket has without waiting; false once the peer has gone.
    bool Receive();
    // Sends the acknowledgement of what has come now instead of delayed.
    void AcknowledgeNow();
    [[noreturn]] void Lost(int Error) const;
    bool SendAll(const std::vector<uint8_t>& Bytes, uint32_t SendTimeout, int& Error);

    const TTcpLinkSettings FSettings;
    TFrameEnd FDefaultJudge;
    TUniqueFd FSocket;
    TUniqueFd FWake;    // ends a pending wait: purge or cancel
    TUniqueFd FCancel;  // ends a connect in progress
    std::mutex FLock;   // the input and the socket; never held while waiting for data
    std::vector<uint8_t> FInput;
    TClock::time_point FLastArrival{};
    // Bytes have come since the last immediate acknowledgement.
    bool FUnacknowledged = false;
    TClock::time_point FLastExchange{};
    bool FPeerClosed = false;
    int FPeerError = 0;
    bool FAwaitingReply = false;
    bool FWaiting = false;
    uint16_t FTransactionId = 0;
    uint8_t FUnit = 0;
    bool FHasRequest = false;
    std::optional<TMbapHeader> FSentHeader;   // worker only
    std::optional<TMbapHeader> FTakenHeader;  // worker only
    std::mutex FTimeoutLock;
    TSerialTimeouts FTimeouts;
    std::atomic<bool> FCancelled{false};
    std::atomic<uint32_t> FInputAborts{0};
    std::atomic<uint64_t> FDiscardedBytes{0};
    std::atomic<uint32_t> FReconnects{0};
};

}  // namespace rezidiz
