/*
 * Wraps a serial port and forwards every call to it, with two exceptions. Read keeps a copy of the
 * last read that returned bytes. Write, once armed, first writes that copy. The arm flag is atomic
 * and consumed by exchange, so one ArmEcho echoes at most once even when set from another thread.
 */
#include "device/echoing_serial_port.h"

namespace zelvo {

TEchoingSerialPort::TEchoingSerialPort(std::unique_ptr<rezidiz::TSerialPortDevice> Port) : FPort(std::move(Port))
{
}

std::error_code TEchoingSerialPort::Configure(const rezidiz::TSerialLineSettings& Settings)
{
    return FPort->Configure(Settings);
}

std::error_code TEchoingSerialPort::SetTimeouts(const rezidiz::TSerialTimeouts& Timeouts)
{
    return FPort->SetTimeouts(Timeouts);
}

int32_t TEchoingSerialPort::Read(uint8_t* Buffer, int32_t Capacity)
{
    const int32_t Count = FPort->Read(Buffer, Capacity);
    // Reads returning zero or an error keep the previous frame.
    if (Count > 0)
        FLastRead.assign(Buffer, Buffer + Count);
    return Count;
}

int32_t TEchoingSerialPort::Write(const uint8_t* Data, int32_t Size)
{
    // Only a real reply is echoed: the send step also runs with nothing to send.
    if (Size > 0 && FEchoArmed.exchange(false) && !FLastRead.empty()) {
        const auto EchoSize = static_cast<int32_t>(FLastRead.size());
        // A short echo write returns 0 and leaves the reply unsent; the arm is already spent.
        if (FPort->Write(FLastRead.data(), EchoSize) < EchoSize)
            return 0;
    }
    return FPort->Write(Data, Size);
}

void TEchoingSerialPort::Purge(bool Input, bool Output)
{
    FPort->Purge(Input, Output);
}

void TEchoingSerialPort::Drain()
{
    FPort->Drain();
}

void TEchoingSerialPort::SetDTR(bool Value)
{
    FPort->SetDTR(Value);
}

void TEchoingSerialPort::SetRTS(bool Value)
{
    FPort->SetRTS(Value);
}

void TEchoingSerialPort::Cancel()
{
    FPort->Cancel();
}

}  // namespace zelvo
