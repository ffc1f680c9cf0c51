#pragma once
// TSimulatorLine: the simulated gas monitor's end of the serial line, laid
// over the real port. It can echo the last frame it received back onto the
// line before the next reply, as a two-wire line converter does (the echo
// fault arms it for one reply), and it can have replies that nobody read
// dropped before a new one goes out. Everything else passes straight through.

#include "modbus/serial_port.h"
#include "modbus/types.h"

#include <atomic>
#include <functional>
#include <memory>

namespace zelvo {

class TSimulatorLine final : public rezidiz::TSerialPortDevice {
public:
    // DiscardStale, when given, runs on the worker before each reply is
    // written: a client that asks again has read, or given up on, every
    // earlier reply.
    explicit TSimulatorLine(std::unique_ptr<rezidiz::TSerialPortDevice> Port,
                            std::function<void()> DiscardStale = {});

    // Any thread: the next write is preceded by the bytes of the last read.
    void ArmEcho() { FEchoArmed = true; }

    std::error_code Configure(const rezidiz::TSerialLineSettings& Settings) override;
    std::error_code SetTimeouts(const rezidiz::TSerialTimeouts& Timeouts) override;
    int32_t Read(uint8_t* Buffer, int32_t Capacity) override;
    int32_t ReadFrame(uint8_t* Buffer, int32_t Capacity, rezidiz::TReadRule& Rule) override;
    int32_t Write(const uint8_t* Data, int32_t Size) override;
    void Purge(bool Input, bool Output) override;
    void Drain() override;
    void SetDTR(bool Value) override;
    void SetRTS(bool Value) override;
    void Cancel() override;
    std::string RequestLowLatency() override { return FPort->RequestLowLatency(); }
    bool NeedsLineSilence() const override { return FPort->NeedsLineSilence(); }

private:
    std::unique_ptr<rezidiz::TSerialPortDevice> FPort;
    std::function<void()> FDiscardStale;
    std::atomic<bool> FEchoArmed{false};
    // The bytes of the last read that returned any; the worker's alone.
    rezidiz::TFrameData FLastRead;
};

}  // namespace zelvo
