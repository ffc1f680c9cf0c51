#pragma once
// TEchoingSerialPort: a serial port that can echo the last frame it received
// back onto the line before its next write, as a two-wire line converter
// does. The simulated gas monitor arms it for the replies that get the echo
// fault; everything else passes straight through to the real port.

#include "modbus/serial_port.h"
#include "modbus/types.h"

#include <atomic>
#include <memory>

namespace zelvo {

class TEchoingSerialPort final : public rezidiz::TSerialPortDevice {
public:
    explicit TEchoingSerialPort(std::unique_ptr<rezidiz::TSerialPortDevice> Port);

    // Any thread: the next write is preceded by the bytes of the last read.
    void ArmEcho() { FEchoArmed = true; }

    std::error_code Configure(const rezidiz::TSerialLineSettings& Settings) override;
    std::error_code SetTimeouts(const rezidiz::TSerialTimeouts& Timeouts) override;
    int32_t Read(uint8_t* Buffer, int32_t Capacity) override;
    int32_t Write(const uint8_t* Data, int32_t Size) override;
    void Purge(bool Input, bool Output) override;
    void Drain() override;
    void SetDTR(bool Value) override;
    void SetRTS(bool Value) override;
    void Cancel() override;

private:
    std::unique_ptr<rezidiz::TSerialPortDevice> FPort;
    std::atomic<bool> FEchoArmed{false};
    // The bytes of the last read that returned any; the worker's alone.
    rezidiz::TFrameData FLastRead;
};

}  // namespace zelvo
