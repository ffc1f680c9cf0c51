/*
 * Wraps a serial port device. Reads remember the bytes last received, and writes may first run a
 * discard hook and send those bytes back. Every other call is forwarded unchanged. The echo flag
 * is atomic because ArmEcho may come from another thread, while FLastRead is used on the worker
 * alone.
 */
#include "sim/simulator_line.h"

namespace zelvo {

TSimulatorLine::TSimulatorLine(std::unique_ptr<rezidiz::TSerialPortDevice> Port, std::function<void()> DiscardStale)
    : FPort(std::move(Port)), FDiscardStale(std::move(DiscardStale))
{
}

std::error_code TSimulatorLine::Configure(const rezidiz::TSerialLineSettings& Settings)
{
    return FPort->Configure(Settings);
}

std::error_code TSimulatorLine::SetTimeouts(const rezidiz::TSerialTimeouts& Timeouts)
{
    return FPort->SetTimeouts(Timeouts);
}

int32_t TSimulatorLine::Read(uint8_t* Buffer, int32_t Capacity)
{
    const int32_t Count = FPort->Read(Buffer, Capacity);
    // Reads that return nothing keep the previous record, so a timed-out read does not lose the
    // request to be echoed.
    if (Count > 0)
        FLastRead.assign(Buffer, Buffer + Count);
    return Count;
}

int32_t TSimulatorLine::ReadFrame(uint8_t* Buffer, int32_t Capacity, rezidiz::TReadRule& Rule)
{
    const int32_t Count = FPort->ReadFrame(Buffer, Capacity, Rule);
    if (Count > 0)
        FLastRead.assign(Buffer, Buffer + Count);
    return Count;
}

int32_t TSimulatorLine::Write(const uint8_t* Data, int32_t Size)
{
    // The send step also runs with nothing to send; only a real reply counts.
    if (Size <= 0)
        return FPort->Write(Data, Size);
    if (FDiscardStale)
        FDiscardStale();
    // The exchange tests and clears the flag in one step, so one arming echoes at most once. An
    // arming with nothing recorded is used up without an echo.
    if (FEchoArmed.exchange(false) && !FLastRead.empty()) {
        const auto EchoSize = static_cast<int32_t>(FLastRead.size());
        // If the echo goes out short, the reply is not sent and 0 is returned.
        if (FPort->Write(FLastRead.data(), EchoSize) < EchoSize)
            return 0;
    }
    return FPort->Write(Data, Size);
}

void TSimulatorLine::Purge(bool Input, bool Output)
{
    FPort->Purge(Input, Output);
}

void TSimulatorLine::Drain()
{
    FPort->Drain();
}

void TSimulatorLine::SetDTR(bool Value)
{
    FPort->SetDTR(Value);
}

void TSimulatorLine::SetRTS(bool Value)
{
    FPort->SetRTS(Value);
}

void TSimulatorLine::Cancel()
{
    FPort->Cancel();
}

}  // namespace zelvo
